// The table of statistics panels: one name per slot, in slot order, and whether the slot
// measures time (the game object gives those a CPerfCounter) or shows a value.
#pragma once

constexpr int kStatisticsPanelCount = 84;
constexpr int kTimedStatisticsPanelCount = 57;

struct StatisticsPanel
{
    const char* name;
    bool timed;
};

extern const StatisticsPanel kStatisticsPanels[kStatisticsPanelCount];

// Slot of the panel with exactly this name, or -1.
int FindStatisticsPanel(const char* name);
