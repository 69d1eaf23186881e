// CEditFeel: the "Editor" settings group (user scope): snapping, selection, autosave,
// terrain editing, the preview lights and the editor's remembered window state. Members
// are the group's variables, in the order of its descriptor list.
#pragma once

#include "files/Feel.h"

class CEditFeel : public CFeel
{
public:
    // Room of each save slot and template shortcut: 259 characters and the terminator.
    static constexpr size_t kPathSize = 260;
    static constexpr int32_t kSaveSlots = 4;
    static constexpr int32_t kTemplateShortcuts = 9;

    CEditFeel();
    const char* GetClassName() const override { return "CEditFeel"; }
    const CPropertyList* GetPropertyList() const override;
    // Refreshes the descriptors, then the selection mode of Default_selection_behaviour.
    void UpdateProperties() override;

    // The editor's selection mode for Default_selection_behaviour 0 (toggle), 1 (add),
    // 2 (remove) and 3 (new selection): 4, 1, 2 and 17; -1 for any other value.
    static int32_t SelectionModeFor(int32_t behaviour);
    int32_t GetSelectionMode() const { return m_selectionMode; }

    int32_t Capture_focus = 0;
    int32_t Snap_to_ground = 1;
    int32_t Show_snap_buttons = 1;
    // 1 and 2 choose Grid_size1 and Grid_size2 as the snapping steps, any other value Grid_size.
    int32_t Active_snap_grid = 0;
    float Grid_size[4] = {5.0f, 5.0f, 5.0f, 1.0f};
    float Grid_size1[4] = {5.0f, 5.0f, 5.0f, 1.0f};
    float Grid_size2[4] = {5.0f, 5.0f, 5.0f, 1.0f};
    float SectorBox_grid_size[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    int32_t Default_selection_behaviour = 0;
    int32_t Unselect_before_adding_new_object = 1;
    int32_t Select_created_object = 1;
    int32_t Show_properties_window_when_creating_object = 0;
    int32_t DirectX_Selection_soft_opt = 1;
    float Rotation_angle_step = 5.0f;
    int32_t Autosave = 1;
    // Seconds between autosaves.
    float Autosave_frequency = 120.0f;
    int32_t Show_tips_at_startup = 1;
    int32_t Snap_textures = 1;
    float Terrain_horizontal_random_shift_strength = 1.0f;
    float Diffuse_light_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float Ambient_light_color[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    float Specular_light_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The cutscene editor's window rectangle in pixels.
    int32_t Wnd_Left = 0;
    int32_t Wnd_Right = 1000;
    int32_t Wnd_Top = 0;
    int32_t Wnd_Bottom = 700;
    int32_t Drag_brush_size = 15;
    float Drag_brush_power = 16.0f;
    float Noise_brush_upper_level = 1.0f;
    float Noise_brush_lower_level = 0.0f;
    int32_t Report_loaded_files = 0;
    int32_t Tips_filepos = 0;
    char Tips_stored_time[kPathSize] = {};
    char SAVE_load_slot_1[kPathSize] = {};
    char SAVE_load_slot_2[kPathSize] = {};
    char SAVE_load_slot_3[kPathSize] = {};
    char SAVE_load_slot_4[kPathSize] = {};
    char Template_shortcut_1[kPathSize] = {};
    char Template_shortcut_2[kPathSize] = {};
    char Template_shortcut_3[kPathSize] = {};
    char Template_shortcut_4[kPathSize] = {};
    char Template_shortcut_5[kPathSize] = {};
    char Template_shortcut_6[kPathSize] = {};
    char Template_shortcut_7[kPathSize] = {};
    char Template_shortcut_8[kPathSize] = {};
    char Template_shortcut_9[kPathSize] = {};
    // The lightmap farm: the one server an agent works for (empty: any server that
    // proves its name) and the secret both ends must share (empty: none).
    char Lightmap_farm_server[kPathSize] = {};
    char Lightmap_farm_secret[kPathSize] = {};

private:
    int32_t m_selectionMode;
};

// The "Editor" group; null while it does not exist.
extern CEditFeel* gEditFeel;
