#pragma once

#include "platform/aax/AAX_CPacket.h"

#include <memory>

/** Fills a packet when a parameter bound to it has changed. */
class AAX_IPacketHandler
{
public:
    virtual ~AAX_IPacketHandler() = default;
    virtual std::unique_ptr<AAX_IPacketHandler> Clone() const = 0;
    virtual AAX_Result Call (AAX_CParamID parameterID, AAX_CPacket& packet) const = 0;
};

/** A handler that calls a member function of an object: the one taking the parameter ID and
    the packet when set, else the one taking the packet only. */
template <typename Owner>
class AAX_CPacketHandler final : public AAX_IPacketHandler
{
public:
    using PacketCallback = AAX_Result (Owner::*) (AAX_CPacket&);
    using IdAndPacketCallback = AAX_Result (Owner::*) (AAX_CParamID, AAX_CPacket&);

    AAX_CPacketHandler (Owner* ownerIn, PacketCallback callback)
        : owner (ownerIn), packetCallback (callback) {}

    AAX_CPacketHandler (Owner* ownerIn, IdAndPacketCallback callback)
        : owner (ownerIn), idAndPacketCallback (callback) {}

    std::unique_ptr<AAX_IPacketHandler> Clone() const override
    {
        return std::make_unique<AAX_CPacketHandler> (*this);
    }

    AAX_Result Call (AAX_CParamID parameterID, AAX_CPacket& packet) const override
    {
        if (owner != nullptr && idAndPacketCallback != nullptr)
            return (owner->*idAndPacketCallback) (parameterID, packet);
        if (owner != nullptr && packetCallback != nullptr)
            return (owner->*packetCallback) (packet);
        return AAX_ERROR_NULL_OBJECT;
    }

private:
    Owner* owner;
    PacketCallback packetCallback = nullptr;
    IdAndPacketCallback idAndPacketCallback = nullptr;
};
