// Device-dependent resources: the registries of default-pool resources that do not
// survive a device reset, and the one recovery routine that releases them, resets the
// device (as long as that takes) and makes them again from their recorded descriptions.
#pragma once

#include <cstdint>
#include <memory>

namespace platform
{
class RenderVertexBuffer;
class RenderIndexBuffer;
class RenderTexture;
} // namespace platform

// A render-texture target as the recovery sees it. The target owns the record and
// registers its address while it lives.
struct DeviceRenderTarget
{
    std::unique_ptr<platform::RenderTexture> texture;
    // Bits 0-2 describe the texture's content: recovery clears them with the texture and
    // marks the re-made one as needing to be drawn again (bit 0 off, bits 1 and 2 on).
    uint8_t flags = 0;
    // Mip levels the target was made with; 0 lets the device generate the chain.
    uint32_t levels = 0;
};

// Registration is by the address of the owner's pointer member: the registry never owns
// the buffer, and the owner unregisters before that member goes away. A pointer that is
// registered already keeps its one entry; unregistering removes every occurrence.
void RegisterDeviceVertexBuffer(std::unique_ptr<platform::RenderVertexBuffer>* slot);
void UnregisterDeviceVertexBuffer(std::unique_ptr<platform::RenderVertexBuffer>* slot);
void RegisterDeviceIndexBuffer(std::unique_ptr<platform::RenderIndexBuffer>* slot);
void UnregisterDeviceIndexBuffer(std::unique_ptr<platform::RenderIndexBuffer>* slot);
// A holder of an additional swap chain. Returns the holder's index when it is registered
// already, else the new count.
int32_t RegisterSwapChain(void* holder);
void UnregisterSwapChain(void* holder);

void RegisterDeviceRenderTarget(DeviceRenderTarget* target);
void UnregisterDeviceRenderTarget(DeviceRenderTarget* target);

// Entries and capacity of the registries (capacity follows the growable-array rule).
int32_t GetDeviceVertexBufferCount();
int32_t GetDeviceVertexBufferCapacity();
int32_t GetDeviceIndexBufferCount();
int32_t GetDeviceIndexBufferCapacity();
int32_t GetSwapChainCount();
int32_t GetDeviceRenderTargetCount();

// Records every registered resource, releases them, resets the device with the back-buffer
// size recomputed from the Game settings, and makes them again. Retries the reset until it
// succeeds, pumping window events and sleeping between attempts; returns at once when no
// device runs. The next presenting EndSceneAndPresent tells scene objects to rebuild.
void RecoverLostDevice();
// How many times RecoverLostDevice has reset the device: owners of dynamic buffers filled
// once compare it with the count of their last upload and upload again when it moved on.
uint32_t GetDeviceResetCount();

// The pause between failed reset attempts; tests replace it to record the schedule.
using DeviceResetSleepFunction = void (*)(uint32_t milliseconds);
// Null restores the real sleep.
void SetDeviceResetSleepFunction(DeviceResetSleepFunction sleep);
