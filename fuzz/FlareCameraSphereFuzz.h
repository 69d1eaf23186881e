// What the flare, camera and sphere chunk target and its seed writer share: the chunk file
// holds three sections, "came" read by a camera place, "sphe" by a test sphere and "flar" by
// a lens-flare system, each as a savegame load reads them.
#pragma once

#include "effects/LensFlareSystem.h"
#include "files/ChunkSaver.h"
#include "world/CameraObject.h"
#include "world/TestSphereObject.h"

namespace fuzz
{
struct FlareCameraSphere
{
    CCameraObject camera;
    CTestSphereObject sphere;
    CLensFlareSystem flares;
};

// Through gChunkSaver, which the caller opened in the direction of `mode`.
inline void SerializeFlareCameraSphereSections(FlareCameraSphere& readers, int32_t mode)
{
    gChunkSaver.BeginChunk("came");
    readers.camera.Serialize(mode);
    gChunkSaver.EndChunk("came");
    gChunkSaver.BeginChunk("sphe");
    readers.sphere.Serialize(mode);
    gChunkSaver.EndChunk("sphe");
    gChunkSaver.BeginChunk("flar");
    readers.flares.SerializeWith(gChunkSaver);
    gChunkSaver.EndChunk("flar");
}
} // namespace fuzz
