// Schema of the "User interface" settings group (CUserInterfaceFeel): the commercial
// screens shown at start-up.
#include "files/UserInterfaceFeel.h"
#include "schemas/SchemaBuilder.h"

// Describes the commercial screen settings of CUserInterfaceFeel: three texts, two four-float
// colours and a minimum display time under one heading. The guard is set before the first append,
// so a repeated call leaves the class's static list unchanged.
void BuildCommercialScreensSchema()
{
    static bool built = false;
    if (built)
        return;
    built = true;

    CSchemaBuilder builder(SchemaClass::CUserInterfaceFeel);
    builder.Group("Commercial_screens");
    SCHEMA_TEXT(builder, CUserInterfaceFeel, Commercial_screen_params);
    SCHEMA_TEXT(builder, CUserInterfaceFeel, Commercial_screen_music);
    SCHEMA_TEXT(builder, CUserInterfaceFeel, Commercial_screen_loop_music);
    SCHEMA_VECTOR(builder, CUserInterfaceFeel, Commercial_screen_background_color);
    SCHEMA_VECTOR(builder, CUserInterfaceFeel, Commercial_screen_fade_color);
    SCHEMA_FLOAT(builder, CUserInterfaceFeel, Min_display_time);
}
