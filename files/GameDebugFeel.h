// CGameDebugFeel: the "Game debug" settings group (user scope): debug reports to the
// console, debug drawing, the statistics panels shown and the savegame format. Members are
// the group's variables, in the order of its descriptor list.
#pragma once

#include "files/Feel.h"

class CGameDebugFeel : public CFeel
{
public:
    // Room of the event filter: 2047 characters and the terminator.
    static constexpr size_t kSelectedEventsSize = 2048;
    // One '1' or '0' per statistics panel, then the terminator.
    static constexpr size_t kVisibleStatisticsSize = 100;

    CGameDebugFeel();
    const char* GetClassName() const override { return "CGameDebugFeel"; }
    const CPropertyList* GetPropertyList() const override;
    // Refreshes the descriptors, then turns Selected_events to upper case so that event
    // names match whatever case the file used.
    void UpdateProperties() override;

    int32_t Ask_before_switching = 0;
    int32_t Precache_effect3dvis = 1;
    int32_t Force_freelook = 0;
    int32_t Report_LUA_gc_stats = 0;
    // Logs each animation clip loaded from its cache or its source.
    int32_t Report_loaded_animations = 0;
    int32_t Report_texture_loading = 0;
    int32_t Report_texture_degradation = 0;
    int32_t Report_progress_scheme_blocks_and_comments = 0;
    int32_t Report_agp_memory_access = 0;
    int32_t Report_hardware_shaders = 0;
    char Selected_events[kSelectedEventsSize] = {};
    int32_t Report_LUA_validation = 0;
    int32_t Report_mouse_cursor_debug = 0;
    // Every panel hidden: 99 '0' characters (more than there are panels) and the
    // terminator, which a settings file reads back unchanged.
    char Visible_statistics[kVisibleStatisticsSize] = {};
    // Labels over the drawn objects: 0 none, 1 distance to the player, 2 every object's
    // debug string, 3 characters, 4 objects with a debug string, 5 physics info.
    int32_t Display_description = 0;
    int32_t Display_Null_render_names = 1;
    int32_t Display_shadow_planes = 0;
    int32_t Display_lens_flares = 1;
    int32_t Use_uncompressed_savegame_format = 0;
};
