// Schema of CFeel, the base of every settings group: the one variable Name, whose line
// opens each group's block in a settings file.
#include "files/Feel.h"
#include "schemas/SchemaBuilder.h"

void BuildFeelSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;

    CSchemaBuilder builder(SchemaClass::CFeel);
    SCHEMA_STRING(builder, CFeel, Name, PROPERTY_FLAGS_TOOLS);
}
