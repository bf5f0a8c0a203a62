#pragma once

#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_IPacketHandler.h"

#include <map>
#include <mutex>
#include <string>

class AAX_CParameterManager;

/** Binds parameters to data-in port packets. An update of a parameter marks its packets dirty;
    Dispatch fills and posts each dirty packet at most once. The table is guarded by a
    re-entrant mutex: a handler may call back into the dispatcher. */
class AAX_CPacketDispatcher
{
public:
    void Initialize (AAX_IController* controller, const AAX_CParameterManager* parameterManager);

    /** Binds a parameter to a field with a clone of the handler; creates the field's packet
        (dirty) when it is the first binding of that field. */
    AAX_Result RegisterPacket (AAX_CParamID parameterID, AAX_CFieldIndex field, const AAX_IPacketHandler* handler);
    /** Binds a parameter to a field whose packet carries the parameter's value as a 32-bit integer. */
    AAX_Result RegisterPacket (AAX_CParamID parameterID, AAX_CFieldIndex field);

    AAX_Result SetDirty (AAX_CParamID parameterID, bool dirty = true);

    /** Walks the bindings in the byte order of the parameter IDs; calls the handler of each
        dirty packet and posts it when the handler succeeded. Every visited packet is clean
        afterwards. Returns the last post's result, or AAX_SUCCESS when nothing was posted. */
    AAX_Result Dispatch();

    bool IsBound (const std::string& parameterID, AAX_CFieldIndex field) const;
    std::size_t NumBindings() const;

private:
    struct Binding
    {
        AAX_CPacket* packet;
        std::unique_ptr<AAX_IPacketHandler> handler;
    };

    AAX_Result bind (AAX_CParamID parameterID, AAX_CFieldIndex field, std::unique_ptr<AAX_IPacketHandler> handler);

    mutable std::recursive_mutex mutex;
    AAX_IController* controller = nullptr;
    const AAX_CParameterManager* parameterManager = nullptr;
    std::map<AAX_CFieldIndex, std::unique_ptr<AAX_CPacket>> packets;
    std::multimap<std::string, Binding> bindings;
};
