// The reverb presets and the property-set calls of reverb and occlusion.
#include "sound/Reverb.h"

#include "platform/SoundBuffer.h"
#include "sound/SoundDevice.h"
#include "sound/SoundEngine.h"
#include "sound/SoundSource.h"
#include "sound/SoundStream.h"

namespace
{

// One row of the table: the record without its pans (zero) and room rolloff (0).
struct PresetRow
{
    // The table fills this struct by position, so the field order must match the columns; swapping
    // two neighbours of the same type would still compile and silently mix their values. This
    // value is not the row index: rows 1..25 carry their own index, row 0 carries 5, and rows
    // 26..112 all carry 26 and differ only in the other columns.
    uint32_t Environment;
    // Room size in metres, from 1.0 in row 25 to 36.2 in row 112.
    float Size;
    // Echo density from 0 to 1. Rows 89 and 96 use 0, which leaves the late echoes distinct
    // instead of blending them.
    float Diffusion;
    // Overall level of the effect in hundredths of a decibel, so -1000 is -10 dB. The value in row
    // 0 never reaches the caller, because FillReverbPreset puts its genericRoomLevel argument
    // there.
    int32_t Room;
    // Further change of the level at high frequencies, on top of Room: -4000 in row 22 takes
    // another 40 dB off the treble, which makes it sound muffled.
    int32_t RoomHF;
    // The same for low frequencies. Rows 0..25 hold 0 and so leave the bass at the Room level.
    int32_t RoomLF;
    // Seconds the reverb takes to die away by 60 dB at middle frequencies; the table spans 0.13
    // (row 100) to 17.23 (row 24).
    float DecayTime;
    // Multiplies DecayTime for high frequencies: row 10 has 10.05 s and 0.23, so its treble dies
    // in about 2.3 s. A ratio above 1 lets the treble ring longer than the middle.
    float DecayHFRatio;
    // Multiplies DecayTime for low frequencies: 3.57 s and 2.00 in row 94 make the bass last about
    // 7.1 s. Rows 0..25 keep 1.00.
    float DecayLFRatio;
    // Level of the early reflections relative to Room, in hundredths of a decibel. The -10000 of
    // rows 18 and 94 is -100 dB, which in effect turns them off.
    int32_t Reflections;
    // Seconds from the direct sound to the first reflection.
    float ReflectionsDelay;
    // Level of the late reverb relative to Room, in the same unit as Reflections; positive values
    // raise it above Room.
    int32_t Reverb;
    // Seconds counted from the first reflection, not from the direct sound. In row 15 the late
    // reverb therefore starts 0.162 + 0.088 = 0.250 s after the direct sound.
    float ReverbDelay;
    // Seconds between repeats of the echo; without effect while EchoDepth is 0, as in row 1.
    float EchoTime;
    // Strength of the cyclic echo from 0 to 1; row 14 joins 0.950 with a 0.125 s period for a
    // clear flutter.
    float EchoDepth;
    // Period in seconds of the pitch wobble in the reverb; it matters only with a ModulationDepth
    // above 0.
    float ModulationTime;
    // Strength of the pitch wobble from 0 to 1. It is 0 in most rows; row 22 uses 0.348 over 1.180
    // s.
    float ModulationDepth;
    // Treble lost to the air in hundredths of a decibel per metre, so -5.0 costs 0.05 dB for each
    // metre.
    float AirAbsorptionHF;
    // Frequency in hertz at which RoomHF and DecayHFRatio apply; changing it shifts the meaning of
    // both columns.
    float HFReference;
    // The counterpart in hertz for RoomLF and DecayLFRatio.
    float LFReference;
    // Passed on unchanged to the property record. It is not worked out from the other columns, so
    // a new row has to bring its own value.
    uint32_t Flags;
};

// Rows 1..25 the classic rooms, then castle, factory, ice palace, space station, wooden
// ship, sports, prefab, dome, pipe, outdoors, mood, driving, city and other rooms.
// clang-format off
const PresetRow kPresets[kReverbPresetCount] = {
    {5, 11.6f, 1.000f, -1000, -300, 0, 2.31f, 0.64f, 1.00f, -711, 0.012f, 83, 0.017f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 0 stone room, its room level the generic one
    {1, 1.4f, 1.000f, -1000, -6000, 0, 0.17f, 0.10f, 1.00f, -1204, 0.001f, 207, 0.002f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 1 paddedcell
    {2, 1.9f, 1.000f, -1000, -454, 0, 0.40f, 0.83f, 1.00f, -1646, 0.002f, 53, 0.003f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 2 room
    {3, 1.4f, 1.000f, -1000, -1200, 0, 1.49f, 0.54f, 1.00f, -370, 0.007f, 1030, 0.011f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 3 bathroom
    {4, 2.5f, 1.000f, -1000, -6000, 0, 0.50f, 0.10f, 1.00f, -1376, 0.003f, -1104, 0.004f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 4 livingroom
    {5, 11.6f, 1.000f, -1000, -300, 0, 2.31f, 0.64f, 1.00f, -711, 0.012f, 83, 0.017f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 5 stoneroom
    {6, 7.5f, 1.000f, -1000, -476, 0, 4.32f, 0.59f, 1.00f, -789, 0.020f, -289, 0.030f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 6 auditorium
    {7, 7.5f, 1.000f, -1000, -500, 0, 3.92f, 0.70f, 1.00f, -1230, 0.020f, -2, 0.029f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 7 concerthall
    {8, 7.5f, 1.000f, -1000, 0, 0, 2.91f, 1.30f, 1.00f, -602, 0.015f, -302, 0.022f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x1f}, // 8 cave
    {9, 7.5f, 1.000f, -1000, -698, 0, 7.24f, 0.33f, 1.00f, -1166, 0.020f, 16, 0.030f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 9 arena
    {10, 7.5f, 1.000f, -1000, -1000, 0, 10.05f, 0.23f, 1.00f, -602, 0.020f, 198, 0.030f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 10 hangar
    {11, 1.9f, 1.000f, -1000, -4000, 0, 0.30f, 0.10f, 1.00f, -1831, 0.002f, -1630, 0.030f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 11 carpetedhallway
    {12, 1.8f, 1.000f, -1000, -300, 0, 1.49f, 0.59f, 1.00f, -1219, 0.007f, 441, 0.011f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 12 hallway
    {13, 7.5f, 1.000f, -1000, -237, 0, 2.70f, 0.79f, 1.00f, -1214, 0.013f, 395, 0.020f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 13 stonecorridor
    {14, 7.5f, 0.300f, -1000, -270, 0, 1.49f, 0.86f, 1.00f, -1204, 0.007f, -4, 0.011f, 0.125f, 0.950f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 14 alley
    {15, 7.5f, 0.300f, -1000, -3300, 0, 1.49f, 0.54f, 1.00f, -2560, 0.162f, -229, 0.088f, 0.125f, 1.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 15 forest
    {16, 7.5f, 0.500f, -1000, -800, 0, 1.49f, 0.67f, 1.00f, -2273, 0.007f, -1691, 0.011f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 16 city
    {17, 7.5f, 0.270f, -1000, -2501, 0, 1.49f, 0.21f, 1.00f, -2781, 0.300f, -1434, 0.100f, 0.250f, 1.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x1f}, // 17 mountains
    {18, 7.5f, 1.000f, -1000, -1000, 0, 1.49f, 0.83f, 1.00f, -10000, 0.061f, 500, 0.025f, 0.125f, 0.700f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 18 quarry
    {19, 7.5f, 0.210f, -1000, -2000, 0, 1.49f, 0.50f, 1.00f, -2466, 0.179f, -1926, 0.100f, 0.250f, 1.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 19 plain
    {20, 7.5f, 1.000f, -1000, 0, 0, 1.65f, 1.50f, 1.00f, -1363, 0.008f, -1153, 0.012f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x1f}, // 20 parkinglot
    {21, 1.7f, 0.800f, -1000, -1000, 0, 2.81f, 0.14f, 1.00f, 429, 0.014f, 1023, 0.021f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 21 sewerpipe
    {22, 1.8f, 1.000f, -1000, -4000, 0, 1.49f, 0.10f, 1.00f, -449, 0.007f, 1700, 0.011f, 0.250f, 0.000f, 1.180f, 0.348f, -5.0f, 5000.0f, 250.0f, 0x3f}, // 22 underwater
    {23, 1.9f, 0.500f, -1000, 0, 0, 8.39f, 1.39f, 1.00f, -115, 0.002f, 985, 0.030f, 0.250f, 0.000f, 0.250f, 1.000f, -5.0f, 5000.0f, 250.0f, 0x1f}, // 23 drugged
    {24, 1.8f, 0.600f, -1000, -400, 0, 17.23f, 0.56f, 1.00f, -1713, 0.020f, -613, 0.030f, 0.250f, 1.000f, 0.810f, 0.310f, -5.0f, 5000.0f, 250.0f, 0x1f}, // 24 dizzy
    {25, 1.0f, 0.500f, -1000, -151, 0, 7.56f, 0.91f, 1.00f, -626, 0.020f, 774, 0.030f, 0.250f, 0.000f, 4.000f, 1.000f, -5.0f, 5000.0f, 250.0f, 0x1f}, // 25 psychotic
    {26, 8.3f, 0.890f, -1100, -800, -2000, 1.22f, 0.83f, 0.31f, -100, 0.022f, 0, 0.011f, 0.138f, 0.080f, 0.250f, 0.000f, -5.0f, 5168.6f, 139.5f, 0x20}, // 26 castle small room
    {26, 7.5f, 0.890f, -1000, -1000, -2000, 2.32f, 0.83f, 0.31f, -100, 0.007f, 200, 0.023f, 0.138f, 0.080f, 0.250f, 0.000f, -5.0f, 5168.6f, 139.5f, 0x20}, // 27 castle_shortpassage
    {26, 7.5f, 0.930f, -1000, -1100, -2000, 2.04f, 0.83f, 0.46f, -400, 0.022f, 400, 0.011f, 0.155f, 0.030f, 0.250f, 0.000f, -5.0f, 5168.6f, 139.5f, 0x20}, // 28 castle_mediumroom
    {26, 7.5f, 0.820f, -1000, -1100, -1800, 2.53f, 0.83f, 0.50f, -700, 0.034f, 200, 0.016f, 0.185f, 0.070f, 0.250f, 0.000f, -5.0f, 5168.6f, 139.5f, 0x20}, // 29 castle_largeroom
    {26, 7.5f, 0.890f, -1000, -800, -2000, 3.42f, 0.83f, 0.31f, -100, 0.007f, 300, 0.023f, 0.138f, 0.080f, 0.250f, 0.000f, -5.0f, 5168.6f, 139.5f, 0x20}, // 30 castle_longpassage
    {26, 7.5f, 0.810f, -1000, -1100, -1500, 3.14f, 0.79f, 0.62f, -1500, 0.056f, 100, 0.024f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5168.6f, 139.5f, 0x20}, // 31 castle_hall
    {26, 7.5f, 0.890f, -1000, -1100, -2000, 0.67f, 0.87f, 0.31f, 300, 0.010f, 1100, 0.007f, 0.138f, 0.080f, 0.250f, 0.000f, -5.0f, 5168.6f, 139.5f, 0x20}, // 32 castle_cupboard
    {26, 7.5f, 0.420f, -1000, -700, -1400, 2.13f, 0.61f, 0.23f, -1300, 0.160f, -300, 0.036f, 0.250f, 0.370f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x0}, // 33 castle_courtyard
    {26, 7.5f, 0.890f, -1000, -600, -2000, 1.64f, 0.87f, 0.31f, 0, 0.007f, 300, 0.034f, 0.138f, 0.080f, 0.250f, 0.000f, -5.0f, 5168.6f, 139.5f, 0x20}, // 34 castle_alcove
    {26, 1.8f, 0.820f, -1000, -200, -600, 1.72f, 0.65f, 1.31f, -300, 0.010f, 500, 0.024f, 0.119f, 0.070f, 0.250f, 0.000f, -5.0f, 3762.6f, 362.5f, 0x20}, // 35 factory_smallroom
    {26, 1.8f, 0.640f, -1200, -200, -600, 2.53f, 0.65f, 1.31f, 0, 0.010f, 200, 0.038f, 0.135f, 0.230f, 0.250f, 0.000f, -5.0f, 3762.6f, 362.5f, 0x20}, // 36 factory_shortpassage
    {26, 1.9f, 0.820f, -1200, -200, -600, 2.76f, 0.65f, 1.31f, -1100, 0.022f, 300, 0.023f, 0.174f, 0.070f, 0.250f, 0.000f, -5.0f, 3762.6f, 362.5f, 0x20}, // 37 factory_mediumroom
    {26, 1.9f, 0.750f, -1200, -300, -400, 4.24f, 0.51f, 1.31f, -1500, 0.039f, 100, 0.023f, 0.231f, 0.070f, 0.250f, 0.000f, -5.0f, 3762.6f, 362.5f, 0x20}, // 38 factory_largeroom
    {26, 1.8f, 0.640f, -1200, -200, -600, 4.06f, 0.65f, 1.31f, 0, 0.020f, 200, 0.037f, 0.135f, 0.230f, 0.250f, 0.000f, -5.0f, 3762.6f, 362.5f, 0x20}, // 39 factory_longpassage
    {26, 1.9f, 0.750f, -1000, -300, -400, 7.43f, 0.51f, 1.31f, -2400, 0.073f, -100, 0.027f, 0.250f, 0.070f, 0.250f, 0.000f, -5.0f, 3762.6f, 362.5f, 0x20}, // 40 factory_hall
    {26, 1.7f, 0.630f, -1200, -200, -600, 0.49f, 0.65f, 1.31f, 200, 0.010f, 600, 0.032f, 0.107f, 0.070f, 0.250f, 0.000f, -5.0f, 3762.6f, 362.5f, 0x20}, // 41 factory_cupboard
    {26, 1.7f, 0.570f, -1000, -1000, -400, 2.32f, 0.29f, 0.56f, -1300, 0.140f, -800, 0.039f, 0.250f, 0.290f, 0.250f, 0.000f, -5.0f, 3762.6f, 362.5f, 0x20}, // 42 factory_courtyard
    {26, 1.8f, 0.590f, -1200, -200, -600, 3.14f, 0.65f, 1.31f, 300, 0.010f, 0, 0.038f, 0.114f, 0.100f, 0.250f, 0.000f, -5.0f, 3762.6f, 362.5f, 0x20}, // 43 factory_alcove
    {26, 7.5f, 0.840f, -1000, -500, -1100, 1.51f, 1.53f, 0.27f, -100, 0.010f, 300, 0.011f, 0.164f, 0.140f, 0.250f, 0.000f, -5.0f, 12428.5f, 99.6f, 0x20}, // 44 icepalace_smallroom
    {26, 7.5f, 0.750f, -1000, -500, -1100, 1.79f, 1.46f, 0.28f, -600, 0.010f, 100, 0.019f, 0.177f, 0.090f, 0.250f, 0.000f, -5.0f, 12428.5f, 99.6f, 0x20}, // 45 icepalace_shortpassage
    {26, 7.5f, 0.870f, -1000, -500, -700, 2.22f, 1.53f, 0.32f, -800, 0.039f, 100, 0.027f, 0.186f, 0.120f, 0.250f, 0.000f, -5.0f, 12428.5f, 99.6f, 0x20}, // 46 icepalace_mediumroom
    {26, 7.5f, 0.810f, -1000, -500, -700, 3.14f, 1.53f, 0.32f, -1200, 0.039f, 0, 0.027f, 0.214f, 0.110f, 0.250f, 0.000f, -5.0f, 12428.5f, 99.6f, 0x20}, // 47 icepalace_largeroom
    {26, 7.5f, 0.770f, -1000, -500, -800, 3.01f, 1.46f, 0.28f, -200, 0.012f, 200, 0.025f, 0.186f, 0.040f, 0.250f, 0.000f, -5.0f, 12428.5f, 99.6f, 0x20}, // 48 icepalace_longpassage
    {26, 7.5f, 0.760f, -1000, -700, -500, 5.49f, 1.53f, 0.38f, -1900, 0.054f, -400, 0.052f, 0.226f, 0.110f, 0.250f, 0.000f, -5.0f, 12428.5f, 99.6f, 0x20}, // 49 icepalace_hall
    {26, 7.5f, 0.830f, -1000, -600, -1300, 0.76f, 1.53f, 0.26f, 100, 0.012f, 600, 0.016f, 0.143f, 0.080f, 0.250f, 0.000f, -5.0f, 12428.5f, 99.6f, 0x20}, // 50 icepalace_cupboard
    {26, 7.5f, 0.590f, -1000, -1100, -1000, 2.04f, 1.20f, 0.38f, -1000, 0.173f, -1000, 0.043f, 0.235f, 0.480f, 0.250f, 0.000f, -5.0f, 12428.5f, 99.6f, 0x20}, // 51 icepalace_courtyard
    {26, 7.5f, 0.840f, -1000, -500, -1100, 2.76f, 1.46f, 0.28f, 100, 0.010f, -100, 0.030f, 0.161f, 0.090f, 0.250f, 0.000f, -5.0f, 12428.5f, 99.6f, 0x20}, // 52 icepalace_alcove
    {26, 1.5f, 0.700f, -1000, -300, -100, 1.72f, 0.82f, 0.55f, -200, 0.007f, 300, 0.013f, 0.188f, 0.260f, 0.250f, 0.000f, -5.0f, 3316.1f, 458.2f, 0x20}, // 53 spacestation_smallroom
    {26, 1.5f, 0.870f, -1000, -400, -100, 3.57f, 0.50f, 0.55f, 0, 0.012f, 100, 0.016f, 0.172f, 0.200f, 0.250f, 0.000f, -5.0f, 3316.1f, 458.2f, 0x20}, // 54 spacestation_shortpassage
    {26, 1.5f, 0.750f, -1000, -400, -100, 3.01f, 0.50f, 0.55f, -800, 0.034f, 100, 0.035f, 0.209f, 0.310f, 0.250f, 0.000f, -5.0f, 3316.1f, 458.2f, 0x20}, // 55 spacestation_mediumroom
    {26, 1.8f, 0.810f, -1000, -400, -100, 3.89f, 0.38f, 0.61f, -1000, 0.056f, -100, 0.035f, 0.233f, 0.280f, 0.250f, 0.000f, -5.0f, 3316.1f, 458.2f, 0x20}, // 56 spacestation_largeroom
    {26, 1.9f, 0.820f, -1000, -400, -100, 4.62f, 0.62f, 0.55f, 0, 0.012f, 200, 0.031f, 0.250f, 0.230f, 0.250f, 0.000f, -5.0f, 3316.1f, 458.2f, 0x20}, // 57 spacestation_longpassage
    {26, 1.9f, 0.870f, -1000, -400, -100, 7.11f, 0.38f, 0.61f, -1500, 0.100f, -400, 0.047f, 0.250f, 0.250f, 0.250f, 0.000f, -5.0f, 3316.1f, 458.2f, 0x20}, // 58 spacestation_hall
    {26, 1.4f, 0.560f, -1000, -300, -100, 0.79f, 0.81f, 0.55f, 300, 0.007f, 500, 0.018f, 0.181f, 0.310f, 0.250f, 0.000f, -5.0f, 3316.1f, 458.2f, 0x20}, // 59 spacestation_cupboard
    {26, 1.5f, 0.780f, -1000, -300, -100, 1.16f, 0.81f, 0.55f, 300, 0.007f, 0, 0.018f, 0.192f, 0.210f, 0.250f, 0.000f, -5.0f, 3316.1f, 458.2f, 0x20}, // 60 spacestation_alcove
    {26, 7.5f, 1.000f, -1000, -1900, -1000, 0.79f, 0.32f, 0.87f, 0, 0.032f, -100, 0.029f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 4705.0f, 99.6f, 0x20}, // 61 wooden_smallroom
    {26, 7.5f, 1.000f, -1000, -1800, -1000, 1.75f, 0.50f, 0.87f, -100, 0.012f, -400, 0.024f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 4705.0f, 99.6f, 0x20}, // 62 wooden_shortpassage
    {26, 7.5f, 1.000f, -1000, -2000, -1100, 1.47f, 0.42f, 0.82f, -100, 0.049f, -100, 0.029f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 4705.0f, 99.6f, 0x20}, // 63 wooden_mediumroom
    {26, 7.5f, 1.000f, -1000, -2100, -1100, 2.65f, 0.33f, 0.82f, -100, 0.066f, -200, 0.049f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 4705.0f, 99.6f, 0x20}, // 64 wooden_largeroom
    {26, 7.5f, 1.000f, -1000, -2000, -1000, 1.99f, 0.40f, 0.79f, 0, 0.020f, -700, 0.036f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 4705.0f, 99.6f, 0x20}, // 65 wooden_longpassage
    {26, 7.5f, 1.000f, -1000, -2200, -1100, 3.45f, 0.30f, 0.82f, -100, 0.088f, -200, 0.063f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 4705.0f, 99.6f, 0x20}, // 66 wooden_hall
    {26, 7.5f, 1.000f, -1000, -1700, -1000, 0.56f, 0.46f, 0.91f, 100, 0.012f, 100, 0.028f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 4705.0f, 99.6f, 0x20}, // 67 wooden_cupboard
    {26, 7.5f, 0.650f, -1000, -2200, -1000, 1.79f, 0.35f, 0.79f, -500, 0.123f, -2000, 0.032f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 4705.0f, 99.6f, 0x20}, // 68 wooden_courtyard
    {26, 7.5f, 1.000f, -1000, -1800, -1000, 1.22f, 0.62f, 0.91f, 100, 0.012f, -300, 0.024f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 4705.0f, 99.6f, 0x20}, // 69 wooden_alcove
    {26, 7.5f, 1.000f, -1000, -700, -200, 6.26f, 0.51f, 1.10f, -2400, 0.183f, -800, 0.038f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x20}, // 70 sport_emptystadium
    {26, 7.5f, 0.750f, -1000, -1000, -200, 2.22f, 0.91f, 1.16f, -700, 0.007f, -200, 0.011f, 0.126f, 0.190f, 0.250f, 0.000f, -5.0f, 7176.9f, 211.2f, 0x20}, // 71 sport_squashcourt
    {26, 7.5f, 0.700f, -1000, -200, -100, 2.76f, 1.25f, 1.14f, -400, 0.020f, -200, 0.030f, 0.179f, 0.150f, 0.895f, 0.190f, -5.0f, 5000.0f, 250.0f, 0x0}, // 72 sport_smallswimmingpool
    {26, 7.5f, 0.820f, -1000, -200, 0, 5.49f, 1.31f, 1.14f, -700, 0.039f, -600, 0.049f, 0.222f, 0.550f, 1.159f, 0.210f, -5.0f, 5000.0f, 250.0f, 0x0}, // 73 sport_largeswimmingpool
    {26, 7.5f, 0.810f, -1000, -700, -100, 3.14f, 1.06f, 1.35f, -800, 0.029f, -500, 0.045f, 0.146f, 0.140f, 0.250f, 0.000f, -5.0f, 7176.9f, 211.2f, 0x20}, // 74 sport_gymnasium
    {26, 7.5f, 1.000f, -1000, -2300, -200, 5.25f, 0.17f, 0.80f, -2000, 0.188f, -1100, 0.038f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x20}, // 75 sport_fullstadium
    {26, 7.5f, 0.780f, -1000, -500, -600, 2.53f, 0.88f, 0.68f, -1100, 0.230f, -600, 0.063f, 0.250f, 0.200f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x20}, // 76 sport_stadiumtannoy
    {26, 1.9f, 1.000f, -1000, -1700, -800, 0.76f, 1.00f, 1.00f, 0, 0.012f, 100, 0.012f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x0}, // 77 prefab_workshop
    {26, 1.9f, 0.690f, -1000, -400, -600, 0.98f, 0.45f, 0.18f, 300, 0.017f, 300, 0.015f, 0.095f, 0.140f, 0.250f, 0.000f, -5.0f, 7176.9f, 211.2f, 0x20}, // 78 prefab_schoolroom
    {26, 1.9f, 0.870f, -1000, -800, -600, 1.12f, 0.56f, 0.18f, 200, 0.010f, 300, 0.011f, 0.095f, 0.140f, 0.250f, 0.000f, -5.0f, 7176.9f, 211.2f, 0x20}, // 79 prefab_practiseroom
    {26, 7.5f, 0.820f, -1000, -1900, -1600, 1.38f, 0.38f, 0.35f, -100, 0.024f, -400, 0.044f, 0.121f, 0.170f, 0.250f, 0.000f, -5.0f, 2854.4f, 107.5f, 0x0}, // 80 prefab_outhouse
    {26, 7.5f, 1.000f, -1000, -2100, -1800, 0.43f, 1.50f, 1.00f, 0, 0.012f, 600, 0.012f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x0}, // 81 prefab_caravan
    {26, 7.5f, 0.790f, -1000, -900, -1300, 4.18f, 0.21f, 0.10f, -825, 0.030f, 450, 0.022f, 0.177f, 0.190f, 0.250f, 0.000f, -5.0f, 2854.4f, 20.0f, 0x0}, // 82 dome_tomb
    {26, 7.5f, 1.000f, -1000, -900, -1300, 5.04f, 0.10f, 0.10f, -600, 0.032f, 800, 0.015f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 2854.4f, 20.0f, 0x20}, // 83 pipe_small
    {26, 7.5f, 0.870f, -1000, -900, -1300, 10.48f, 0.19f, 0.10f, -1500, 0.090f, 200, 0.042f, 0.250f, 0.120f, 0.250f, 0.000f, -5.0f, 2854.4f, 20.0f, 0x20}, // 84 dome_saintpauls
    {26, 1.6f, 0.910f, -1000, -700, -1100, 9.21f, 0.18f, 0.10f, -300, 0.010f, -300, 0.022f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 2854.4f, 20.0f, 0x0}, // 85 pipe_longthin
    {26, 7.5f, 1.000f, -1000, -900, -1300, 8.45f, 0.10f, 0.10f, -800, 0.046f, 400, 0.032f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 2854.4f, 20.0f, 0x20}, // 86 pipe_large
    {26, 1.3f, 0.910f, -1000, -700, -1100, 6.81f, 0.18f, 0.10f, -300, 0.010f, 0, 0.022f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 2854.4f, 20.0f, 0x0}, // 87 pipe_resonant
    {26, 7.5f, 0.450f, -1000, -1200, -600, 1.12f, 0.34f, 0.46f, -700, 0.069f, -300, 0.023f, 0.218f, 0.340f, 0.250f, 0.000f, -5.0f, 4399.1f, 242.9f, 0x0}, // 88 outdoors_backyard
    {26, 7.5f, 0.000f, -1000, -3902, -400, 2.13f, 0.21f, 0.46f, -1500, 0.300f, -700, 0.019f, 0.250f, 1.000f, 0.250f, 0.000f, -5.0f, 4399.1f, 242.9f, 0x0}, // 89 outdoors_rollingplains
    {26, 7.5f, 0.740f, -1000, -1500, -400, 3.89f, 0.21f, 0.46f, -1000, 0.223f, -900, 0.019f, 0.250f, 1.000f, 0.250f, 0.000f, -5.0f, 4399.1f, 242.9f, 0x0}, // 90 outdoors_deepcanyon
    {26, 7.5f, 0.350f, -1000, -1500, -600, 2.13f, 0.21f, 0.46f, -800, 0.115f, -1400, 0.031f, 0.218f, 0.340f, 0.250f, 0.000f, -5.0f, 4399.1f, 242.9f, 0x0}, // 91 outdoors_creek
    {26, 7.5f, 0.280f, -1000, -3100, -1600, 2.88f, 0.26f, 0.35f, -1700, 0.263f, -800, 0.100f, 0.250f, 0.340f, 0.250f, 0.000f, -5.0f, 2854.4f, 107.5f, 0x0}, // 92 outdoors_valley
    {26, 7.5f, 0.940f, -1000, -200, -700, 5.04f, 1.12f, 0.56f, -1230, 0.020f, 200, 0.029f, 0.250f, 0.080f, 2.742f, 0.050f, -2.0f, 5000.0f, 250.0f, 0x20}, // 93 mood_heaven
    {26, 7.5f, 0.570f, -1000, -900, -700, 3.57f, 0.49f, 2.00f, -10000, 0.020f, 300, 0.030f, 0.110f, 0.040f, 2.109f, 0.520f, -5.0f, 5000.0f, 139.5f, 0x0}, // 94 mood_hell
    {26, 7.5f, 0.850f, -1000, -400, -900, 4.06f, 0.82f, 0.56f, -2800, 0.000f, 100, 0.000f, 0.250f, 0.000f, 0.474f, 0.450f, -10.0f, 5000.0f, 250.0f, 0x0}, // 95 mood_memory
    {26, 7.5f, 0.000f, -1000, -500, -600, 2.42f, 0.88f, 0.68f, -1400, 0.093f, -1200, 0.017f, 0.250f, 1.000f, 0.250f, 0.000f, -10.0f, 5000.0f, 250.0f, 0x20}, // 96 driving_commentator
    {26, 1.9f, 0.590f, -1000, -300, -500, 1.72f, 0.93f, 0.87f, -500, 0.000f, 200, 0.016f, 0.250f, 0.110f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x0}, // 97 driving_pitgarage
    {26, 1.1f, 0.800f, -1000, 0, -200, 0.17f, 2.00f, 0.41f, 500, 0.007f, -300, 0.015f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 10268.2f, 251.0f, 0x20}, // 98 driving_incar_racer
    {26, 1.1f, 0.800f, -1000, -400, 0, 0.17f, 0.75f, 0.41f, 0, 0.010f, -500, 0.000f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 10268.2f, 251.0f, 0x20}, // 99 driving_incar_sports
    {26, 1.6f, 1.000f, -1000, -2000, -600, 0.13f, 0.41f, 0.46f, -200, 0.010f, 400, 0.010f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 10268.2f, 251.0f, 0x20}, // 100 driving_incar_luxury
    {26, 7.5f, 1.000f, -1000, -1100, -400, 3.01f, 1.37f, 1.28f, -900, 0.090f, -1500, 0.049f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 10420.2f, 250.0f, 0x0}, // 101 driving_fullgrandstand
    {26, 7.5f, 1.000f, -1000, 0, -200, 4.62f, 1.75f, 1.40f, -1363, 0.090f, -1200, 0.049f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 10420.2f, 250.0f, 0x0}, // 102 driving_emptygrandstand
    {26, 7.5f, 0.810f, -1000, -800, -100, 3.42f, 0.94f, 1.31f, -300, 0.051f, -300, 0.047f, 0.214f, 0.050f, 0.250f, 0.000f, -5.0f, 5000.0f, 155.3f, 0x20}, // 103 driving_tunnel
    {26, 7.5f, 0.780f, -1000, -300, -100, 1.79f, 1.12f, 0.91f, -1100, 0.046f, -1400, 0.028f, 0.250f, 0.200f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x20}, // 104 city_streets
    {26, 7.5f, 0.740f, -1000, -300, -100, 3.01f, 1.23f, 0.91f, -300, 0.046f, 200, 0.028f, 0.125f, 0.210f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x20}, // 105 city_subway
    {26, 7.5f, 0.820f, -1000, -1500, -1500, 3.28f, 1.40f, 0.57f, -1200, 0.039f, -100, 0.034f, 0.130f, 0.170f, 0.250f, 0.000f, -5.0f, 2854.4f, 107.5f, 0x0}, // 106 city_museum
    {26, 7.5f, 0.820f, -1000, -1100, -2100, 2.76f, 0.89f, 0.41f, -900, 0.029f, -100, 0.020f, 0.130f, 0.170f, 0.250f, 0.000f, -5.0f, 2854.4f, 107.5f, 0x0}, // 107 city_library
    {26, 7.5f, 0.820f, -1000, -700, -100, 3.57f, 1.12f, 0.91f, -800, 0.059f, -100, 0.037f, 0.250f, 0.140f, 0.250f, 0.000f, -7.0f, 5000.0f, 250.0f, 0x20}, // 108 city_underpass
    {26, 7.5f, 0.690f, -1000, -200, -100, 3.28f, 1.17f, 0.91f, -700, 0.044f, -1100, 0.024f, 0.250f, 0.200f, 0.250f, 0.000f, -3.0f, 5000.0f, 250.0f, 0x20}, // 109 city_abandoned
    {26, 1.8f, 0.560f, -1000, -200, -300, 1.79f, 0.38f, 0.21f, -600, 0.002f, 200, 0.006f, 0.202f, 0.050f, 0.250f, 0.000f, -10.0f, 13046.0f, 163.3f, 0x20}, // 110 dustyroom
    {26, 7.5f, 0.840f, -1000, -500, 0, 4.62f, 0.64f, 1.23f, -700, 0.032f, -200, 0.049f, 0.250f, 0.000f, 0.250f, 0.110f, -5.0f, 5000.0f, 250.0f, 0x20}, // 111 chapel
    {26, 36.2f, 0.700f, -1200, -698, 0, 1.51f, 1.25f, 1.14f, -100, 0.020f, 200, 0.030f, 0.179f, 0.150f, 0.895f, 0.190f, -5.0f, 5000.0f, 250.0f, 0x0}, // 112
};
// Stands in for any index outside the table, negative or past its end. Index 0 does not come here:
// it takes row 0, whose Environment, size and decay differ from these.
const PresetRow kGenericRow = {0, 7.5f, 1.000f, -1000, -100, 0, 1.49f, 0.83f, 1.00f, -2602, 0.007f, 200, 0.011f, 0.250f, 0.000f, 0.250f, 0.000f, -5.0f, 5000.0f, 250.0f, 0x3f};
// clang-format on

} // namespace

// The list holds 53 names while the preset rows run from 0 to 112, so a loop over the names must
// be bounded by kReverbEnvironmentNameCount and not by the preset count.
const char* const kReverbEnvironmentNames[kReverbEnvironmentNameCount] = {
    "Generic",
    "Paddedcell",
    "Room",
    "Bathroom",
    "Livingroom",
    "Stoneroom",
    "Auditorium",
    "Concerthall",
    "Cave",
    "Arena",
    "Hangar",
    "Carpettedhallway",
    "Hallway",
    "Stonecorridor",
    "Alley",
    "Forest",
    "City",
    "Mountains",
    "Quarry",
    "Plain",
    "Parkinglot",
    "Sewerpipe",
    "Underwater",
    "Drugged",
    "Dizzy",
    "Psychoric",
    "Castle Small Room",
    "Castle Short Passage",
    "Castle Medium Room",
    "Castle Long Passage",
    "Castle Large Room",
    "Castle Hall",
    "Castle Cupboard",
    "Castle Courtyard",
    "Castle Alcove",
    "Factory Alcove",
    "Factory Short Passage",
    "Factory Medium Room",
    "Factory Long Passage",
    "Factory Large Room",
    "Factory Hall",
    "Factory Cupboard",
    "Factory Courtyard",
    "Factory Small Room",
    "Icepalace Alcove",
    "Icepalace Short Passage",
    "Icepalace Medium Room",
    "Icepalace Long Passage",
    "Icepalace Large Room",
    "Icepalace Hall",
    "Icepalace Cupboard",
    "Icepalace Courtyard",
    "Icepalace Small Room",
};

// Resolves an index in three ways. Index 0 is row 0 with genericRoomLevel as its Room; 1..112 are
// table rows as they stand; anything else is the generic row. With a genericRoomLevel of -1670,
// index 0 gives Room -1670, index 5 gives the same room at -1000, and both -1 and 113 give
// kGenericRow at -1000. No index is refused, and a null out is ignored.
void FillReverbPreset(platform::SoundReverbProperties* out, int32_t environment, int32_t genericRoomLevel)
{
    if (out == nullptr)
        return;
    // Both ends are tested because the index is signed; the table is read only when this holds.
    const bool inTable = environment >= 0 && environment < kReverbPresetCount;
    const PresetRow& row = inTable ? kPresets[environment] : kGenericRow;
    // Filled as a local and copied out whole at the end, so the caller's record is replaced in one
    // assignment. The pans are not assigned below and keep the type's own initial values.
    platform::SoundReverbProperties p;
    p.Environment = row.Environment;
    p.EnvironmentSize = row.Size;
    p.EnvironmentDiffusion = row.Diffusion;
    // The test is on the index and not on the row's Environment: row 5 carries the same
    // Environment as row 0 but must keep its own level.
    p.Room = environment == 0 ? genericRoomLevel : row.Room;
    p.RoomHF = row.RoomHF;
    p.RoomLF = row.RoomLF;
    p.DecayTime = row.DecayTime;
    p.DecayHFRatio = row.DecayHFRatio;
    p.DecayLFRatio = row.DecayLFRatio;
    p.Reflections = row.Reflections;
    p.ReflectionsDelay = row.ReflectionsDelay;
    p.Reverb = row.Reverb;
    p.ReverbDelay = row.ReverbDelay;
    p.EchoTime = row.EchoTime;
    p.EchoDepth = row.EchoDepth;
    p.ModulationTime = row.ModulationTime;
    p.ModulationDepth = row.ModulationDepth;
    p.AirAbsorptionHF = row.AirAbsorptionHF;
    p.HFReference = row.HFReference;
    p.LFReference = row.LFReference;
    // Has no column in the table, so every preset gets the same value: the reverb level does not
    // fall off further with distance.
    p.RoomRolloffFactor = 0.0f;
    p.Flags = row.Flags;
    *out = p;
}

// Fills the preset and sends it to the buffer's reverb property set. The result is a DirectSound
// code: an invalid-parameter error for a null buffer, the query's own code when the property set
// is not available, otherwise that of the write. The environment cannot cause an error, since
// FillReverbPreset accepts any index.
int32_t ApplyReverbPreset(platform::SoundBuffer* buffer, int32_t environment, int32_t genericRoomLevel)
{
    if (buffer == nullptr)
        return platform::DSERR_INVALIDPARAM;
    // Asked before anything is built or sent, so a buffer without property sets is left as it was
    // and its code goes back to the caller.
    const int32_t query = buffer->QueryPropertySet();
    if (query != platform::DS_OK)
        return query;
    platform::SoundReverbProperties properties;
    FillReverbPreset(&properties, environment, genericRoomLevel);
    // The receiver expects a fixed byte layout. Write produces it from the properties, so the
    // record does not depend on how the compiler pads the struct, and its size is always
    // kSoundReverbRecordBytes.
    uint8_t record[platform::kSoundReverbRecordBytes];
    properties.Write(record);
    // All values go in one call, so the listener does not hear a mix of the old and the new
    // preset, as could happen with one call per property.
    return buffer->SetProperty(platform::SoundPropertySet::Reverb, platform::kSoundReverbAll, record,
                               sizeof(record));
}

// Sends the occlusion level and then its two ratios as three separate properties. They are not
// undone as a group: if the second write fails, the new level stays in force with the old ratios,
// and the code of that failed write is returned.
int32_t SetBufferOcclusion(platform::SoundBuffer* buffer, int32_t materialType, float level, float lfRatio,
                           float roomRatio)
{
    if (buffer == nullptr)
        return platform::DSERR_INVALIDPARAM;
    const int32_t query = buffer->QueryPropertySet();
    // A material type other than EAX_MATERIAL_OCCLUDE returns here with the query's DS_OK. For the
    // caller that is success although nothing was sent, and any earlier occlusion stays on the
    // buffer.
    if (query != platform::DS_OK || materialType != EAX_MATERIAL_OCCLUDE)
        return query;
    // The level property is a 32-bit integer in hundredths of a decibel, while the ratios stay
    // floats. The cast drops the fraction towards zero: -1250.7 is sent as -1250.
    const auto whole = static_cast<int32_t>(level);
    int32_t result =
        buffer->SetProperty(platform::SoundPropertySet::Source, platform::kSoundSourceOcclusion, &whole, 4);
    // Each later write runs only after the one before it succeeded, so result always holds the
    // first error.
    if (result == platform::DS_OK)
        result = buffer->SetProperty(platform::SoundPropertySet::Source,
                                     platform::kSoundSourceOcclusionLFRatio, &lfRatio, 4);
    if (result == platform::DS_OK)
        result = buffer->SetProperty(platform::SoundPropertySet::Source,
                                     platform::kSoundSourceOcclusionRoomRatio, &roomRatio, 4);
    return result;
}

namespace
{
// Gives the Room level for environment 0 in every reverb call below, so sources, streams and the
// device reset agree on it.
int32_t GenericRoomLevel(const CSoundDevice* device)
{
    // The level belongs to the engine and is read afresh on each call, so a change takes effect
    // the next time a preset is applied. A device that is null or not tied to an engine gets the
    // fixed level instead.
    return device && device->Engine ? device->Engine->EAXGenericRoomLevel.load() : -1670;
}
} // namespace

// Applies a preset through the buffer of a source. The result code is dropped, so a caller cannot
// tell a refused preset from an applied one.
void ApplyReverbToSource(CSoundSource* source, int32_t environment)
{
    // The order of the tests matters: the pointer before its fields, the device before its
    // EAXManager. A source without a 3D interface is left out, and without an EAXManager the call
    // quietly does nothing.
    if (source == nullptr || !source->Has3DInterface || source->Device == nullptr ||
        !source->Device->EAXManager)
        return;
    // A null buffer needs no test here; ApplyReverbPreset answers it with an error code that is
    // ignored.
    ApplyReverbPreset(source->GetBuffer(), environment, GenericRoomLevel(source->Device));
}

// The counterpart for occlusion, which unlike the reverb acts on this one source. It shares the
// conditions of ApplyReverbToSource, and the result of SetBufferOcclusion is dropped as well.
void SetSourceOcclusion(CSoundSource* source, int32_t materialType, float level, float lfRatio,
                        float roomRatio)
{
    if (source == nullptr || !source->Has3DInterface || source->Device == nullptr ||
        !source->Device->EAXManager)
        return;
    SetBufferOcclusion(source->GetBuffer(), materialType, level, lfRatio, roomRatio);
}

// Works as ApplyReverbToSource does, but for a stream, whose buffer is held by a smart pointer.
void ApplyReverbToStream(CSoundStream* stream, int32_t environment)
{
    if (stream == nullptr || !stream->Has3DInterface || stream->Device == nullptr ||
        !stream->Device->EAXManager)
        return;
    // Only the raw pointer is lent for the length of the call; the stream keeps ownership. A
    // stream without a buffer passes null, which ends in an ignored error code.
    ApplyReverbPreset(stream->Buffer.get(), environment, GenericRoomLevel(stream->Device));
}

// Occlusion for a stream, under the same conditions as its reverb. A material type that does not
// occlude leaves the stream's present occlusion alone.
void SetStreamOcclusion(CSoundStream* stream, int32_t materialType, float level, float lfRatio,
                        float roomRatio)
{
    if (stream == nullptr || !stream->Has3DInterface || stream->Device == nullptr ||
        !stream->Device->EAXManager)
        return;
    SetBufferOcclusion(stream->Buffer.get(), materialType, level, lfRatio, roomRatio);
}

// Puts the device back to environment 0. Properties can only be set through a buffer, and none may
// be playing, so a short silent one is made for the purpose. This works because the reverb belongs
// to the listener and not to the buffer that carries the call: the setting outlives the buffer,
// which is released on return. The silence is never played here.
void ResetDeviceEnvironment(CSoundDevice& device)
{
    // The buffer is created on the platform device, so the device must be open as well as have an
    // EAXManager.
    if (!device.EAXManager || !device.IsOpen())
        return;
    // 64 bytes of mono 22050 Hz silence, placed in 3D.
    const uint8_t silence[64] = {};
    platform::SoundFormat format;
    format.channels = 1;
    format.samplesPerSecond = 22050;
    // The last argument asks for a 3D buffer, the same condition that Has3DInterface sets for
    // sources and streams above.
    auto buffer = device.GetPlatformDevice()->CreateBuffer(format, silence, sizeof(silence), true);
    // When no buffer could be made the old environment stays, without a message. Environment 0
    // here means row 0 of the table with the engine's generic room level, not kGenericRow.
    if (buffer)
        ApplyReverbPreset(buffer.get(), 0, GenericRoomLevel(&device));
}

CEAXMaterial::CEAXMaterial()
{
    SetTag("CEAXMaterial");
}

// Sets the values that leave a sound unchanged. With a Level of 0 there is nothing to scale, so
// the two ratios have no audible effect until a level is set.
void CEAXMaterial::Reset()
{
    // The one type SetBufferOcclusion acts on. With any other type a reset material could not
    // clear an earlier occlusion, because its level of 0 would never be sent.
    MaterialType = EAX_MATERIAL_OCCLUDE;
    Level = 0.0f;
    // Share of Level that also reaches the low frequencies: a Level of -4000 with 0.25 lowers the
    // bass by 1000, that is 10 dB, against 40 dB for the treble.
    LFRatio = 0.25f;
    // Further occlusion of the sound's reverb, as a share of Level on top of what the direct path
    // gets.
    RoomRatio = 0.5f;
}
