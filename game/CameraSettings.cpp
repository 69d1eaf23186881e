/*
 * Turns the camera settings record and the camera modification block into fixed little-endian byte
 * layouts and back, and moves the settings record through a savegame chunk. Saving goes through
 * ToBytes into a stack buffer that is handed to the saver; loading goes through
 * ReadFixedSizeChunk, which accepts only a payload of the expected size, and then FromBytes. The
 * settings record walks one field list in both directions with a different visitor, while the two
 * smaller records spell out their offsets twice, so a change to their layout has to be made in
 * both methods.
 */
#include "game/CameraSettings.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"

#include <bit>
#include <cstring>

namespace camerasettings
{
// Field writers and readers by offset, little-endian whatever the host order.
void PutBool(uint8_t* at, bool value)
{
    at[0] = value ? 1 : 0;
}
// Any non-zero stored byte is true.
bool GetBool(const uint8_t* at)
{
    return at[0] != 0;
}
// One table drives both directions so that writing and reading cannot drift apart.
template <typename Settings, typename Visitor> void VisitSettingsFields(Settings& s, Visitor&& v)
{
    // Settings is deduced as const from ToBytes and as mutable from FromBytes, so the same calls
    // fit Writer's values and Reader's references. Ints and floats start on multiples of 4 while
    // flags take one byte each: 12, 13 and 14 are flags, byte 15 is padding and the next float
    // starts at 16.
    v.Byte(0, s.Reserved0);
    v.Int(4, s.ID);
    v.Int(8, s.InterpolationType);
    v.Flag(12, s.Collision);
    v.Flag(13, s.AllowYRotation);
    v.Flag(14, s.AllowXRotation);
    v.Float(16, s.IsometricCameraXRotation);
    v.Float(20, s.IsometricCameraMinXRotation);
    v.Float(24, s.IsometricCameraYRotation);
    v.Float(28, s.IsometricCameraMinYRotation);
    v.Flag(32, s.IsometricCameraDefaultRotation);
    v.Float(36, s.IsometricCameraDefaultXRotation);
    v.Float(40, s.IsometricCameraDefaultYRotation);
    v.Float(44, s.IsometricCameraDistance);
    v.Float(48, s.IsometricCameraMinDistance);
    v.Float(52, s.MouseWheelZoomSensitivity);
    v.Flag(56, s.ZoomControlsXRotation);
    v.Flag(57, s.XRotationControlsZoom);
    v.Float(60, s.CurrentFOV);
    v.Float(64, s.OldFOV);
    v.Float(68, s.NearClipPlane);
    v.Float(72, s.TPPHeight);
    v.Flag(76, s.DisableCharactersCollidingWithCamera);
    v.Float(80, s.CameraCollisionsDistance);
    v.Float(84, s.MaxBlendDistance);
    v.Float(88, s.MinBlendDistance);
    v.Float(92, s.CameraFwTranslation);
    v.Float(96, s.CameraLeftTranslation);
    v.Float(100, s.CameraZRotation);
    v.Float(104, s.CameraCrouchYTranslation);
    v.Flag(108, s.EnableCameraCollisions);
    v.Float(112, s.MinCollisionDistance);
    v.Flag(116, s.BlendObjectsCollidingWithCamera);
    v.Float(120, s.BlendingTime);
    v.Float(124, s.BlendingValue);
    v.Int(128, s.TargetingSystem);
    v.Flag(132, s.MouseControlsFOV);
    v.Float(136, s.MinFOV);
    v.Float(140, s.MaxFOV);
    // A vector fills 12 bytes, 144 to 155, so the next field starts at 156.
    v.Vec(144, s.XRotationTranslation);
    v.Float(156, s.CameraSpeed);
    v.Float(160, s.CameraSpringSpeedZoom);
    v.Float(164, s.CameraSpringSpeedUnZoom);
    v.Float(168, s.forwardDistance);
    v.Float(172, s.backDistance);
    v.Float(176, s.BackToDefaultSpeed);
    v.Float(180, s.ToPlayerDistance);
    v.Float(184, s.DownLimit);
    v.Float(188, s.UpLimit);
    v.Float(192, s.CameraDistance);
    v.Float(196, s.CameraSpringDistance);
    v.Vec(200, s.LookAtPoint);
    v.Float(212, s.LookAtPointW);
    v.Float(216, s.UpDown_Jump_Distance);
    v.Float(220, s.UpDown_Jump_Time);
    v.Float(224, s.ChangeCameraTime);
    v.Float(228, s.YRotationRange);
    v.Float(232, s.DownToHeadMult);
    v.Float(236, s.AddXAngle);
    v.Float(240, s.AddXDistance);
    v.Float(244, s.AddYDistance);
    v.Float(248, s.AdditionalYAngle);
    v.Float(252, s.AdditionalXAngle);
    v.Flag(256, s.DontUseSectorBox);
    // The last stored byte is 257, which makes the size 258. A field added after it needs a larger
    // kStoredSize, and chunks saved with the old size would then load as Damaged.
    v.Flag(257, s.BlockRotationLimit);
}

struct Writer
{
    // Carries no length: the offsets in the field list must stay within the kStoredSize bytes that
    // the array parameters of ToBytes and FromBytes guarantee.
    uint8_t* out;
    void Byte(size_t at, uint8_t value) { out[at] = value; }
    void Int(size_t at, int32_t value) { PutLeI32(out + at, value); }
    void Flag(size_t at, bool value) { PutBool(out + at, value); }
    void Float(size_t at, float value) { PutLeFloat(out + at, value); }
    void Vec(size_t at, const CVector3& value) { PutLeVector3(out + at, value); }
};

struct Reader
{
    const uint8_t* in;
    void Byte(size_t at, uint8_t& value) { value = in[at]; }
    void Int(size_t at, int32_t& value) { value = GetLeI32(in + at); }
    void Flag(size_t at, bool& value) { value = GetBool(in + at); }
    void Float(size_t at, float& value) { value = GetLeFloat(in + at); }
    void Vec(size_t at, CVector3& value) { value = GetLeVector3(in + at); }
};
} // namespace camerasettings

void CCameraSettings::ToBytes(uint8_t (&out)[kStoredSize]) const
{
    // The visitor writes fields only, so the gaps between them (bytes 1 to 3, for example) would
    // otherwise carry whatever the caller's stack buffer held into the savegame.
    std::memset(out, 0, kStoredSize);
    camerasettings::VisitSettingsFields(*this, camerasettings::Writer{out});
}

void CCameraSettings::FromBytes(const uint8_t (&in)[kStoredSize])
{
    camerasettings::VisitSettingsFields(*this, camerasettings::Reader{in});
}

void CCameraSettingsMod::ToBytes(uint8_t* out) const
{
    // The four fields fill all 16 bytes without gaps, so no clearing is needed; the caller must
    // provide that much room, as the pointer carries no size.
    PutLeI32(out, Reserved0);
    PutLeFloat(out + 4, ActivateTime);
    PutLeFloat(out + 8, DeactivateTime);
    PutLeI32(out + 12, Reserved12);
}

void CCameraSettingsMod::FromBytes(const uint8_t* in)
{
    Reserved0 = GetLeI32(in);
    ActivateTime = GetLeFloat(in + 4);
    DeactivateTime = GetLeFloat(in + 8);
    Reserved12 = GetLeI32(in + 12);
}

void CCameraModificationBlock::ToBytes(uint8_t (&out)[kStoredSize]) const
{
    std::memset(out, 0, kStoredSize);
    out[0] = Header0;
    out[1] = Header1;
    PutLeI32(out + 4, Header4);
    out[8] = Header8;
    // The slots start at 12, 28 and 44, and the last one ends at 60, the stored size.
    for (size_t i = 0; i < 3; ++i)
        Slots[i].ToBytes(out + 12 + 16 * i);
}

void CCameraModificationBlock::FromBytes(const uint8_t (&in)[kStoredSize])
{
    Header0 = in[0];
    Header1 = in[1];
    Header4 = GetLeI32(in + 4);
    Header8 = in[8];
    for (size_t i = 0; i < 3; ++i)
        Slots[i].FromBytes(in + 12 + 16 * i);
}

StoredChunkResult ReadFixedSizeChunk(ChunkSaver& saver, const char* tag, void* data, int32_t size)
{
    saver.BeginChunk(tag);
    StoredChunkResult result = StoredChunkResult::Missing;
    if (!saver.IsChunkMissing())
    {
        // The size is compared before any payload is read, so a longer chunk cannot overrun the
        // caller's buffer and a shorter one cannot leave it half filled. A "camS" chunk of 254
        // bytes, for example, is logged and reported as Damaged.
        const int32_t found = saver.GetLastFoundSize();
        if (found == size)
        {
            saver.Process(ChunkSaver::OP_RAW, nullptr, size, data);
            result = StoredChunkResult::Read;
        }
        else
        {
            ConsolePrint(COLOR_RED, "%s chunk has size %d, expected %d", tag, found, size);
            result = StoredChunkResult::Damaged;
        }
    }
    // Reached on all three outcomes, so that the BeginChunk above is matched even when the chunk
    // is missing or has the wrong size.
    saver.EndChunk(tag);
    return result;
}

void SaveCameraSettings(ChunkSaver& saver, const CCameraSettings& settings)
{
    uint8_t bytes[CCameraSettings::kStoredSize];
    settings.ToBytes(bytes);
    saver.Process(ChunkSaver::OP_WHOLE, "camS", static_cast<int32_t>(sizeof(bytes)), bytes);
}

StoredChunkResult LoadCameraSettings(ChunkSaver& saver, CCameraSettings& settings)
{
    uint8_t bytes[CCameraSettings::kStoredSize];
    const StoredChunkResult result =
        ReadFixedSizeChunk(saver, "camS", bytes, static_cast<int32_t>(sizeof(bytes)));
    // The buffer is uninitialised unless the result is Read; decoding it otherwise would overwrite
    // the settings with stray stack bytes.
    if (result == StoredChunkResult::Read)
        settings.FromBytes(bytes);
    return result;
}
