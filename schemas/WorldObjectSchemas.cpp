// Schemas of the scene objects that mark volumes and routes: test boxes, flags and paths.
#include "files/PropertyDescriptor.h"
#include "schemas/PropertySchemas.h"
#include "schemas/SchemaBuilder.h"
#include "sound/Reverb.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"
#include "world/TestBoxObject.h"

namespace worldobjectschemas
{
// The reverb environment names with the closing null entry the enumeration reads to.
const char* const* ReverbEnvironmentNames()
{
    // Static, so the returned pointer stays valid after the call. The array is one entry longer
    // than the source and starts zeroed: the loop fills indexes 0 to kReverbEnvironmentNameCount -
    // 1, and the last entry stays null as the terminator.
    static const char* names[kReverbEnvironmentNameCount + 1] = {};
    // A filled first entry shows that an earlier call already copied the names, so the copy is
    // skipped.
    if (names[0] == nullptr)
        for (int32_t i = 0; i < kReverbEnvironmentNameCount; ++i)
            names[i] = kReverbEnvironmentNames[i];
    return names;
}
} // namespace worldobjectschemas

void BuildTestBoxSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    // The markers bracket the 48 bytes of the savegame's first "tb_1" record.
    static_assert(PROPERTY_OFFSET(CTestBoxObject, s_testboxobject_blk1_end) -
                      PROPERTY_OFFSET(CTestBoxObject, s_testboxobject_blk1_begin) ==
                  48);
    CSchemaBuilder builder(SchemaClass::CTestBoxObject);
    // The 48 bytes run from the start of this marker to the start of the closing one: marker 4,
    // Boundingbox_epsilon 4, two flags 8, Size 16, three flags 12 and Soft_edge 4. A member
    // inserted between the markers in the class breaks the static_assert above.
    SCHEMA_MARKER(builder, CTestBoxObject, s_testboxobject_blk1_begin);
    builder.Group("Sector_properties");
    SCHEMA_FLOAT(builder, CTestBoxObject, Boundingbox_epsilon);
    builder.Group("Testbox_properties");
    SCHEMA_FLAG(builder, CTestBoxObject, Sector_box);
    SCHEMA_FLAG(builder, CTestBoxObject, Battle_box);
    SCHEMA_VECTOR(builder, CTestBoxObject, Size);
    SCHEMA_FLAG(builder, CTestBoxObject, Send_events_to_parent_object);
    SCHEMA_FLAG(builder, CTestBoxObject, Check_for_player_only);
    SCHEMA_FLAG(builder, CTestBoxObject, Integrate_with_parent);
    SCHEMA_FLOAT(builder, CTestBoxObject, Soft_edge);
    SCHEMA_MARKER(builder, CTestBoxObject, s_testboxobject_blk1_end);
    builder.Group("EAX_properties");
    // Comes after the closing marker and is not part of the 48 bytes counted above.
    SCHEMA_ENUM(builder, CTestBoxObject, EAX_Environment, worldobjectschemas::ReverbEnvironmentNames());
}

void BuildFlagSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CFlagObject);
    builder.Group("Flag_properties");
    SCHEMA_TEXT(builder, CFlagObject, Play_script);
    // A plain int variable in spite of its name; SCHEMA_FLAG is for single flag variables.
    SCHEMA_INT(builder, CFlagObject, Flags);
}

void BuildPathSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    // The markers bracket the 40 bytes of the savegame's "po_1" record.
    static_assert(PROPERTY_OFFSET(CPathObject, s_pathobject_blk1_end) -
                      PROPERTY_OFFSET(CPathObject, s_pathobject_blk1_begin) ==
                  40);
    CSchemaBuilder builder(SchemaClass::CPathObject);
    builder.Group("Path_properties");
    // Ten 4-byte members make up the 40 bytes: this marker, six flags, two floats and AI_path_id.
    // The closing marker is not counted, since the static_assert subtracts start offsets.
    SCHEMA_MARKER(builder, CPathObject, s_pathobject_blk1_begin);
    SCHEMA_FLAG(builder, CPathObject, Path_looped);
    SCHEMA_FLOAT(builder, CPathObject, Path_width);
    SCHEMA_FLOAT(builder, CPathObject, Path_height);
    SCHEMA_FLAG(builder, CPathObject, Wall_path);
    SCHEMA_FLAG(builder, CPathObject, Is_Band);
    SCHEMA_FLAG(builder, CPathObject, Collides_With_Characters);
    SCHEMA_FLAG(builder, CPathObject, Collides_With_Dynamic);
    SCHEMA_FLAG(builder, CPathObject, Collides_With_Camera);
    SCHEMA_INT(builder, CPathObject, AI_path_id);
    SCHEMA_MARKER(builder, CPathObject, s_pathobject_blk1_end);
}
