// CLuaElement: the root of every script-visible user-interface screen, element and
// animated action. The tag is the script class the element is handed to scripts under.
#pragma once

#include <string>

class CLuaElement
{
public:
    // Tagged "CLuaElement".
    CLuaElement();
    CLuaElement(const CLuaElement& other);
    CLuaElement& operator=(const CLuaElement& other);
    // Makes the scripts forget the element under its tag.
    virtual ~CLuaElement();

    // Replaces the tag with a copy; a null or empty text leaves no tag. An element
    // without a tag is the engine's alone: the script calls on elements skip it.
    void SetTag(const char* tag);
    // Null when the element has no tag.
    const char* GetTag() const;

    // Calls the element's script method "delete".
    void CallDelete();

private:
    std::string m_tag;
};
