// What the editor's tool side installs into the world model at start-up: the makers of
// the lightmap dust objects and their templates and the terrain's lightmap tools (jobs,
// group blur).
#pragma once

// Registers the tool side's makers and tools. Running it again changes nothing.
void InstallToolHooks();
