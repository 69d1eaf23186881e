// Script-visible elements: their tag and their script-side cleanup.
#include "script/LuaElement.h"

#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "script/LuaSystem.h"
#include "script/ScriptHooks.h"

CLuaElement::CLuaElement() : m_tag("CLuaElement") {}

CLuaElement::CLuaElement(const CLuaElement& other) = default;

CLuaElement& CLuaElement::operator=(const CLuaElement& other) = default;

CLuaElement::~CLuaElement()
{
    // The tag can still be read here, since members are destroyed after the destructor's body. An
    // untagged element passes a null class name.
    gLua.RemoveMate(this, GetTag());
}

void CLuaElement::SetTag(const char* tag)
{
    m_tag = tag ? tag : "";
}

const char* CLuaElement::GetTag() const
{
    // The pointer is into m_tag, so it may dangle once the tag is replaced or the element is gone.
    return m_tag.empty() ? nullptr : m_tag.c_str();
}

void CLuaElement::CallDelete()
{
    // The user-interface and per-frame script callbacks share this panel.
    static const int panel = FindStatisticsPanel("Lua4");
    // The counter can be null; the script method is called either way, just not timed.
    CPerfCounter* counter = scripthooks::StatisticsCounter(panel);
    if (counter)
        counter->Begin();
    gLua.PlayElement(this, "delete");
    if (counter)
        counter->End();
}
