// CRenderingFeel: the "Rendering" settings group (user scope): low-frame-rate fall-back,
// lightmap quality, editor colours, texturing, terrain drawing, shader use and profiles,
// particles, mesh level of detail, grid, light correction and dynamic shadows. Members are
// the group's variables, in the order of its descriptor list; colours are red, green,
// blue, alpha.
#pragma once

#include "files/Feel.h"

class CRenderingFeel : public CFeel
{
public:
    // What a change of the group sets in motion outside the settings: the renderer, the
    // scene and the terrain install it at start-up. Unset, an update only keeps the values
    // within their limits and a change does nothing more.
    struct Hooks
    {
        // Run at the end of every UpdateProperties.
        void (*applied)(CRenderingFeel& feel) = nullptr;
        // Run by OnPropertiesChanged with its flag.
        void (*changed)(CRenderingFeel& feel, int32_t flag) = nullptr;
    };
    // The hooks every Rendering group uses; null uninstalls them. Not owned.
    static void SetHooks(const Hooks* hooks);
    static const Hooks* GetHooks();

    CRenderingFeel();
    // Frees the profile texts.
    ~CRenderingFeel() override;
    const char* GetClassName() const override { return "CRenderingFeel"; }
    const CPropertyList* GetPropertyList() const override;
    // Refreshes the descriptors, then keeps Terrain_vertices_size at 1.0 or more and
    // Extra_thousands_of_vertices_for_effects at 0 or more, whatever a file said. Then,
    // through the applied hook, sets the render queue's front-to-back sort, re-initialises
    // the full-screen effect manager when it is on; outside game mode, while the
    // renderer's effect-buffer flag is set, re-sizes the effects pool (gMeshDataPool)
    // to (Thousands_effects_vertices_per_frame + Extra_thousands_of_vertices_for_effects)
    // x 1024 vertices and Maximum_number_of_effects_per_frame objects of the Globals group;
    // last, every light of the scene takes its own scale again so that its ranges follow
    // the light-correction settings.
    void UpdateProperties() override;
    // Through the changed hook: with the flag set and a scene manager present, rebuilds
    // every terrain tile.
    void OnPropertiesChanged(int32_t flag) override;

    int32_t Degrade_to_wireframe_if_fps_is_less_than = 30;
    float Lightmapped_objects_threshold = 1.0f;
    int32_t Lightmap_use_AABBoxTree = 1;
    int32_t Lightmap_supersampling_pases = 4;
    float Lightmap_softshadow_samples_rand = 0.0f;
    float Sector_box_wireframe_color[4] = {0.7f, 0.7f, 1.0f, 1.0f};
    float Sector_box_fill_color[4] = {0.5f, 0.3f, 0.3f, 0.2f};
    float Sector_box_selected_face_color[4] = {0.5f, 1.0f, 0.5f, 0.8f};
    int32_t Draw_compiled_sector_box = 0;
    int32_t Force_wireframe = 0;
    int32_t Display_hierarchies_in_wireframe = 0;
    int32_t Display_normals = 0;
    int32_t Use_BGRA_extension_if_available = 0;
    int32_t Use_texture_compression_extension_if_available = 1;
    int32_t Force_software_texture_compression = 0;
    // 0 nearest, 1 bilinear, 2 trilinear.
    int32_t Texture_filtering = 1;
    // 0 none, then the largest edge kept: 1 is 1024, each further step halves it.
    int32_t Texture_degradation = 0;
    int32_t Object_texture_degradation_scale = 1;
    int32_t Lightmap_degradation_scale = 1;
    int32_t UI_texture_degradation_scale = 1;
    int32_t Force_16bpp_lightmaps = 0;
    int32_t Force_16bpp_textures = 0;
    float Terrain_wireframe_color[4] = {0.8f, 0.8f, 0.9f, 1.0f};
    int32_t Multicolor_terrain_wireframe = 1;
    float Terrain_upper_height = 300.0f;
    float Terrain_lower_height = -200.0f;
    float Terrain_upper_wireframe_color[4] = {0.7f, 0.0f, 0.0f, 1.0f};
    float Terrain_middle_wireframe_color[4] = {0.8f, 0.8f, 0.0f, 1.0f};
    float Terrain_lower_wireframe_color[4] = {0.2f, 0.4f, 0.2f, 1.0f};
    float Terrain_vertices_color[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    float Selected_terrain_vertices_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float Terrain_vertices_size = 2.0f;
    int32_t Allow_terrain_shaders = 1;
    int32_t Require_ps_20 = 1;
    int32_t Enable_vertex_shaders = 1;
    // Heap texts owned by the group (empty: the card's own profile).
    char* Vertex_shader_profile = nullptr;
    int32_t Enable_pixel_shaders = 1;
    char* Pixel_shader_profile = nullptr;
    // Heap texts owned by the group ("auto" until a file says otherwise).
    char* HLSL_user_vs_profile = nullptr;
    char* HLSL_user_ps_profile = nullptr;
    int32_t Enable_nv_point_sprite_extension = 1;
    int32_t Front_to_back_sort = 0;
    int32_t Enable_shaders_in_objects = 1;
    int32_t Force_hardware_skinning = 1;
    int32_t Enable_decal_textures = 1;
    int32_t Point_sprites_enabled = 1;
    float Particle_rate_multiplicator = 1.0f;
    int32_t Extra_thousands_of_vertices_for_effects = 0;
    float Animation_interpolation_time = 0.2f;
    int32_t Use_mesh_LOD = 1;
    int32_t Progressive_meshing = 0;
    int32_t Draw_object_center = 0;
    int32_t Draw_all_subobjects_in_wireframe = 0;
    int32_t Enable_grid = 1;
    int32_t Draw_tiled_bounding_box = 0;
    int32_t Snap_to_grid = 1;
    float Grid_size[4] = {5.0f, 5.0f, 5.0f, 1.0f};
    float Grid_color[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    int32_t Corrected_light_range = 1;
    float Corrected_light_endFalloff_inv_min_atten = 5.0f;
    float Corrected_light_range_inv_min_atten = 25.0f;
    // 0 none, 1 texture, 2 projected, 3 shadow volumes.
    int32_t Dynamic_shadows = 2;
    int32_t Draw_action_spheres_for_selected_characters = 0;
    int32_t Draw_tile_forms_for_selected_characters = 0;
    int32_t Show_freespacemap_surface = 0;
    int32_t Draw_walls_for_wallpaths = 1;
    int32_t Normalize_normals = 1;
    int32_t GPU_Lightmaps = 0;
};
