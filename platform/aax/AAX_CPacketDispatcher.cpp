/*
 * Maps parameter IDs to packets, one packet per field, each binding carrying its own handler that
 * fills the packet from the parameter. Marking a parameter dirty marks every packet bound to it.
 * Dispatch walks all bindings, lets the handler fill each dirty packet, posts it through the
 * controller and clears its flag. One mutex guards the state, and Initialize must supply the
 * manager before the default handler can be registered.
 */
#include "platform/aax/AAX_CPacketDispatcher.h"

#include "platform/aax/AAX_CParameterManager.h"

#include <cmath>
#include <cstring>

namespace
{
/** Writes the bound parameter's real value, rounded, as one 32-bit integer. */
class ParameterValueHandler final : public AAX_IPacketHandler
{
public:
    // Holds the manager by reference, so the manager must outlive this handler and every clone,
    // which all share it.
    explicit ParameterValueHandler (const AAX_CParameterManager& managerIn) : manager (managerIn) {}

    std::unique_ptr<AAX_IPacketHandler> Clone() const override
    {
        return std::make_unique<ParameterValueHandler> (manager);
    }

    AAX_Result Call (AAX_CParamID parameterID, AAX_CPacket& packet) const override
    {
        const auto* parameter = manager.GetParameterByID (parameterID);
        if (parameter == nullptr)
            return AAX_ERROR_INVALID_PARAMETER_ID;

        // lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3, before the
        // narrowing to 32 bits.
        const auto value = static_cast<std::int32_t> (std::lround (parameter->GetRealValue()));
        // Each call resizes the packet to exactly four bytes, written in host byte order.
        packet.SetSize (sizeof (value));
        std::memcpy (packet.GetData(), &value, sizeof (value));
        return AAX_SUCCESS;
    }

private:
    const AAX_CParameterManager& manager;
};
} // namespace

void AAX_CPacketDispatcher::Initialize (AAX_IController* controllerIn, const AAX_CParameterManager* manager)
{
    const std::lock_guard lock (mutex);
    controller = controllerIn;
    parameterManager = manager;
}

AAX_Result AAX_CPacketDispatcher::RegisterPacket (AAX_CParamID parameterID, AAX_CFieldIndex field,
                                                  const AAX_IPacketHandler* handler)
{
    if (handler == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    // The caller keeps its handler, and the dispatcher stores its own clone.
    return bind (parameterID, field, handler->Clone());
}

AAX_Result AAX_CPacketDispatcher::RegisterPacket (AAX_CParamID parameterID, AAX_CFieldIndex field)
{
    const std::lock_guard lock (mutex);
    if (parameterManager == nullptr)
        return AAX_ERROR_NOT_INITIALIZED;
    return bind (parameterID, field, std::make_unique<ParameterValueHandler> (*parameterManager));
}

AAX_Result AAX_CPacketDispatcher::bind (AAX_CParamID parameterID, AAX_CFieldIndex field,
                                        std::unique_ptr<AAX_IPacketHandler> handler)
{
    if (parameterID == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;

    const std::lock_guard lock (mutex);
    // operator[] creates the slot for a new field, so several parameters bound to one field share
    // a single packet.
    auto& packet = packets[field];
    if (packet == nullptr)
        packet = std::make_unique<AAX_CPacket> (field);

    // The binding keeps a raw pointer to the packet; the packet lives in a unique_ptr, so it stays
    // at the same address while the container grows.
    bindings.emplace (std::string (parameterID), Binding { packet.get(), std::move (handler) });
    return AAX_SUCCESS;
}

AAX_Result AAX_CPacketDispatcher::SetDirty (AAX_CParamID parameterID, bool dirty)
{
    if (parameterID == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;

    const std::lock_guard lock (mutex);
    // An ID with no bindings succeeds and changes nothing.
    const auto [first, last] = bindings.equal_range (parameterID);
    for (auto it = first; it != last; ++it)
        it->second.packet->SetDirty (dirty);
    return AAX_SUCCESS;
}

AAX_Result AAX_CPacketDispatcher::Dispatch()
{
    const std::lock_guard lock (mutex);
    AAX_Result result = AAX_SUCCESS;

    for (auto& [parameterID, binding] : bindings)
    {
        auto& packet = *binding.packet;
        // When one packet is bound to several parameters, the first binding visited fills it,
        // posts it and clears the flag, so the later bindings skip it.
        if (! packet.IsDirty())
            continue;

        // A failed handler call posts nothing, yet the flag is still cleared below, so the packet
        // waits for the next SetDirty.
        if (binding.handler->Call (parameterID.c_str(), packet) == AAX_SUCCESS && controller != nullptr)
            result = controller->PostPacket (packet.GetID(), packet.GetData(), std::uint32_t (packet.GetSize()));

        packet.SetDirty (false);
    }

    // The value returned is the result of the last post made; a later post replaces an earlier
    // failure, and handler failures do not change it.
    return result;
}

bool AAX_CPacketDispatcher::IsBound (const std::string& parameterID, AAX_CFieldIndex field) const
{
    const std::lock_guard lock (mutex);
    const auto [first, last] = bindings.equal_range (parameterID);
    // True when any binding of this ID uses the packet for this field.
    for (auto it = first; it != last; ++it)
        if (it->second.packet->GetID() == field)
            return true;
    return false;
}

std::size_t AAX_CPacketDispatcher::NumBindings() const
{
    const std::lock_guard lock (mutex);
    return bindings.size();
}
