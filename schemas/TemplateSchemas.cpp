// Schemas of the template header (shared by CTemplatePlug and every template) and of the
// variables common to all templates, placed at the members of CBaseTemplate.
#include "files/PropertyDescriptor.h"
#include "scene/BaseTemplate.h"
#include "scene/TemplatePlug.h"
#include "schemas/SchemaBuilder.h"

// Fills the descriptor lists of CTemplatePlug and CBaseTemplate, one descriptor per listed member,
// in call order and under group headings for the latter. Each function runs its body once, because
// a second pass would append the same descriptors again to a static list. The SCHEMA_* macros take
// name, offset and type from the member itself, so renaming a member also renames its descriptor.
void BuildTemplatePlugSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    // The header is read at the plug's places, which are the template's places as well.
    CSchemaBuilder builder(SchemaClass::CTemplatePlug);
    // Type is an unsigned 32-bit word, hence SCHEMA_WORD: the static_assert behind SCHEMA_INT
    // accepts int32_t only.
    SCHEMA_WORD(builder, CTemplatePlug, Type, PROPERTY_FLAGS_HEADER);
    SCHEMA_STRING(builder, CTemplatePlug, Name, PROPERTY_FLAGS_HEADER);
    SCHEMA_INT(builder, CTemplatePlug, Version, PROPERTY_FLAGS_HEADER);
}

namespace TemplateSchemaNames
{
// The table is handed over without a count, so the closing nullptr marks its end; new names go
// before it.
const char* const kUnique[] = {"Standard", "Unique (1 instance)", "Unique (more instances)", nullptr};
} // namespace TemplateSchemaNames

void BuildBaseTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CBaseTemplate);
    // A heading takes no room, so it can stand between two members without moving either.
    builder.Group("Object_template_properties");
    SCHEMA_INT(builder, CBaseTemplate, Format_version, PROPERTY_FLAGS_HEADER);
    SCHEMA_STRING(builder, CBaseTemplate, Last_modified, PROPERTY_FLAGS_HEADER);
    SCHEMA_FLOAT(builder, CBaseTemplate, Sound_range);
    SCHEMA_FLOAT(builder, CBaseTemplate, Sound_small_range_in_perc);
    SCHEMA_FLOAT(builder, CBaseTemplate, Speech_volume_multiplicator);
    SCHEMA_INT(builder, CBaseTemplate, Default_speech_audio_channel);
    SCHEMA_VECTOR(builder, CBaseTemplate, Wireframe_color);
    builder.Group("Object_game_properties");
    // The extra argument is longText, which Text takes before flags. Flags passed alone in this
    // place would convert to that bool, so a text that needs flags has to give longText first.
    SCHEMA_TEXT(builder, CBaseTemplate, LUA_initializer, true);
    SCHEMA_TEXT(builder, CBaseTemplate, LUA_class);
    SCHEMA_FLAG(builder, CBaseTemplate, Object_usable);
    SCHEMA_FLAG(builder, CBaseTemplate, Object_targetable);
    SCHEMA_FLAG(builder, CBaseTemplate, Object_noticable);
    SCHEMA_FLAG(builder, CBaseTemplate, Manual_targeting_only);
    SCHEMA_TEXT(builder, CBaseTemplate, Object_class);
    SCHEMA_ENUM(builder, CBaseTemplate, Unique, TemplateSchemaNames::kUnique);
    SCHEMA_TEXT(builder, CBaseTemplate, Special_effects, true);
    SCHEMA_FLAG(builder, CBaseTemplate, Never_blend_automatically);
    SCHEMA_FLOAT(builder, CBaseTemplate, Blending_time);
    SCHEMA_FLOAT(builder, CBaseTemplate, Blending_value);
    SCHEMA_FLAG(builder, CBaseTemplate, Special_blend_mode);
    SCHEMA_FLAG(builder, CBaseTemplate, Editor_only);
    SCHEMA_FLOAT(builder, CBaseTemplate, Pickup_distance);
    SCHEMA_FLOAT(builder, CBaseTemplate, Max_selection_distance);
    SCHEMA_FLAG(builder, CBaseTemplate, TemporaryTemplate, PROPERTY_FLAGS_TOOLS);
    builder.Group("Extra_Lua_parameters");
    SCHEMA_TEXT(builder, CBaseTemplate, LUA_params_def, true);
    SCHEMA_TEXT(builder, CBaseTemplate, LUA_params_callback, true);
    builder.Group("Groups_properties");
    SCHEMA_FLAG(builder, CBaseTemplate, Group_membership_allowed);
    SCHEMA_FLAG(builder, CBaseTemplate, Battle_group_membership_allowed);
}
