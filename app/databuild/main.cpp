// skijump_databuild: builds the game-mode data folder from the text sources.
#include "app/databuild/DataBuild.h"

int main(int argc, char** argv)
{
    return databuild::RunDataBuild(argc, argv);
}
