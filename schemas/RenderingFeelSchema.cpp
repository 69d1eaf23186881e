// Schema of the "Rendering" settings group (CRenderingFeel): low-frame-rate fall-back,
// lightmap quality, editor colours, texturing, terrain drawing, shader use, mesh level of
// detail, grid, light correction and dynamic shadows.
#include "files/RenderingFeel.h"
#include "schemas/SchemaBuilder.h"

namespace RenderingFeelSchema
{
const char* const kTextureFilteringNames[] = {"Nearest", "Bilinear", "Trilinear", nullptr};
const char* const kTextureDegradationNames[] = {
    "No degradation", "1024x1024", "512x512", "256x256", "128x128", "64x64",
    "32x32",          "16x16",     "8x8",     "4x4",     nullptr};
const char* const kDynamicShadowsNames[] = {"No shadow", "Texture", "Projected", "Shadow volumes", nullptr};
} // namespace RenderingFeelSchema

void BuildRenderingFeelSchema()
{
    using namespace RenderingFeelSchema;
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;

    CSchemaBuilder builder(SchemaClass::CRenderingFeel);
    builder.Group("Miscellaneous");
    SCHEMA_INT(builder, CRenderingFeel, Degrade_to_wireframe_if_fps_is_less_than);
    SCHEMA_FLOAT(builder, CRenderingFeel, Lightmapped_objects_threshold);
    SCHEMA_FLAG(builder, CRenderingFeel, Lightmap_use_AABBoxTree);
    SCHEMA_INT(builder, CRenderingFeel, Lightmap_supersampling_pases);
    SCHEMA_FLOAT(builder, CRenderingFeel, Lightmap_softshadow_samples_rand);
    SCHEMA_VECTOR(builder, CRenderingFeel, Sector_box_wireframe_color);
    SCHEMA_VECTOR(builder, CRenderingFeel, Sector_box_fill_color);
    SCHEMA_VECTOR(builder, CRenderingFeel, Sector_box_selected_face_color);
    SCHEMA_FLAG(builder, CRenderingFeel, Draw_compiled_sector_box, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CRenderingFeel, Force_wireframe);
    SCHEMA_FLAG(builder, CRenderingFeel, Display_hierarchies_in_wireframe, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CRenderingFeel, Display_normals, PROPERTY_FLAGS_TOOLS);
    builder.Group("Texturing");
    SCHEMA_FLAG(builder, CRenderingFeel, Use_BGRA_extension_if_available);
    SCHEMA_FLAG(builder, CRenderingFeel, Use_texture_compression_extension_if_available);
    SCHEMA_FLAG(builder, CRenderingFeel, Force_software_texture_compression);
    SCHEMA_ENUM(builder, CRenderingFeel, Texture_filtering, kTextureFilteringNames);
    SCHEMA_ENUM(builder, CRenderingFeel, Texture_degradation, kTextureDegradationNames);
    SCHEMA_INT(builder, CRenderingFeel, Object_texture_degradation_scale);
    SCHEMA_INT(builder, CRenderingFeel, Lightmap_degradation_scale);
    SCHEMA_INT(builder, CRenderingFeel, UI_texture_degradation_scale);
    SCHEMA_FLAG(builder, CRenderingFeel, Force_16bpp_lightmaps);
    SCHEMA_FLAG(builder, CRenderingFeel, Force_16bpp_textures);
    builder.Group("Terrain_rendering");
    SCHEMA_VECTOR(builder, CRenderingFeel, Terrain_wireframe_color);
    SCHEMA_FLAG(builder, CRenderingFeel, Multicolor_terrain_wireframe);
    SCHEMA_FLOAT(builder, CRenderingFeel, Terrain_upper_height);
    SCHEMA_FLOAT(builder, CRenderingFeel, Terrain_lower_height);
    SCHEMA_VECTOR(builder, CRenderingFeel, Terrain_upper_wireframe_color);
    SCHEMA_VECTOR(builder, CRenderingFeel, Terrain_middle_wireframe_color);
    SCHEMA_VECTOR(builder, CRenderingFeel, Terrain_lower_wireframe_color);
    SCHEMA_VECTOR(builder, CRenderingFeel, Terrain_vertices_color);
    SCHEMA_VECTOR(builder, CRenderingFeel, Selected_terrain_vertices_color);
    SCHEMA_FLOAT(builder, CRenderingFeel, Terrain_vertices_size);
    builder.Group("NRA");
    SCHEMA_FLAG(builder, CRenderingFeel, Allow_terrain_shaders);
    SCHEMA_FLAG(builder, CRenderingFeel, Require_ps_20);
    SCHEMA_FLAG(builder, CRenderingFeel, Enable_vertex_shaders);
    SCHEMA_TEXT(builder, CRenderingFeel, Vertex_shader_profile);
    SCHEMA_FLAG(builder, CRenderingFeel, Enable_pixel_shaders);
    SCHEMA_TEXT(builder, CRenderingFeel, Pixel_shader_profile);
    SCHEMA_TEXT(builder, CRenderingFeel, HLSL_user_vs_profile);
    SCHEMA_TEXT(builder, CRenderingFeel, HLSL_user_ps_profile);
    SCHEMA_FLAG(builder, CRenderingFeel, Enable_nv_point_sprite_extension);
    SCHEMA_FLAG(builder, CRenderingFeel, Front_to_back_sort);
    SCHEMA_FLAG(builder, CRenderingFeel, Enable_shaders_in_objects);
    SCHEMA_FLAG(builder, CRenderingFeel, Force_hardware_skinning);
    SCHEMA_FLAG(builder, CRenderingFeel, Enable_decal_textures);
    SCHEMA_FLAG(builder, CRenderingFeel, Point_sprites_enabled);
    SCHEMA_FLOAT(builder, CRenderingFeel, Particle_rate_multiplicator);
    SCHEMA_INT(builder, CRenderingFeel, Extra_thousands_of_vertices_for_effects);
    builder.Group("Mesh_properties");
    SCHEMA_FLOAT(builder, CRenderingFeel, Animation_interpolation_time);
    SCHEMA_FLAG(builder, CRenderingFeel, Use_mesh_LOD);
    SCHEMA_FLAG(builder, CRenderingFeel, Progressive_meshing);
    SCHEMA_FLAG(builder, CRenderingFeel, Draw_object_center);
    SCHEMA_FLAG(builder, CRenderingFeel, Draw_all_subobjects_in_wireframe);
    builder.Group("Grid_properties");
    SCHEMA_FLAG(builder, CRenderingFeel, Enable_grid, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CRenderingFeel, Draw_tiled_bounding_box);
    SCHEMA_FLAG(builder, CRenderingFeel, Snap_to_grid, PROPERTY_FLAGS_TOOLS);
    SCHEMA_VECTOR(builder, CRenderingFeel, Grid_size, PROPERTY_FLAGS_TOOLS);
    SCHEMA_VECTOR(builder, CRenderingFeel, Grid_color);
    builder.Group("Lighting");
    SCHEMA_FLAG(builder, CRenderingFeel, Corrected_light_range);
    SCHEMA_FLOAT(builder, CRenderingFeel, Corrected_light_endFalloff_inv_min_atten);
    SCHEMA_FLOAT(builder, CRenderingFeel, Corrected_light_range_inv_min_atten);
    SCHEMA_ENUM(builder, CRenderingFeel, Dynamic_shadows, kDynamicShadowsNames);
    SCHEMA_FLAG(builder, CRenderingFeel, Draw_action_spheres_for_selected_characters, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CRenderingFeel, Draw_tile_forms_for_selected_characters, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CRenderingFeel, Show_freespacemap_surface, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CRenderingFeel, Draw_walls_for_wallpaths, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CRenderingFeel, Normalize_normals);
    SCHEMA_FLAG(builder, CRenderingFeel, GPU_Lightmaps);
}
