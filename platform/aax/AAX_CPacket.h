#pragma once

#include "platform/aax/AAX_Types.h"

#include <cstddef>
#include <vector>

/** The host-side copy of one data-in port's packet: created dirty and empty. */
class AAX_CPacket
{
public:
    explicit AAX_CPacket (AAX_CFieldIndex field) : fieldIndex (field) {}

    AAX_CFieldIndex GetID() const noexcept { return fieldIndex; }
    bool IsDirty() const noexcept { return dirty; }
    void SetDirty (bool isDirty) noexcept { dirty = isDirty; }

    /** Sets the data size and makes the buffer exactly that long (new bytes zero). */
    void SetSize (std::size_t size)
    {
        dataSize = size;
        buffer.resize (size);
    }

    std::size_t GetSize() const noexcept { return dataSize; }
    std::byte* GetData() noexcept { return buffer.data(); }
    const std::byte* GetData() const noexcept { return buffer.data(); }
    std::size_t GetBufferSize() const noexcept { return buffer.size(); }

private:
    AAX_CFieldIndex fieldIndex;
    bool dirty = true;
    std::size_t dataSize = 0;
    std::vector<std::byte> buffer;
};
