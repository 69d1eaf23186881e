// CItem: the class root of everything edited, saved or scripted through a property
// descriptor list (scene objects, templates, settings groups, shader parameter packages,
// cameras, cutscene actions). It holds no data; it fixes the first ten virtual operations
// of every such class so that generic code can treat them alike.
#pragma once

#include <cstdint>
#include <string>

class CPropertyList;

class CItem
{
public:
    CItem() = default;
    virtual ~CItem() = default;
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;

    virtual const char* GetClassName() const { return "CItem"; }
    // The class's descriptor list; null before BuildPropertySchemas has run.
    virtual const CPropertyList* GetPropertyList() const;
    virtual void UpdateEditorLabels() {}
    // Runs every descriptor's refresh hook over this item.
    virtual void UpdateProperties();
    virtual void UpdateLocation(int32_t, int32_t) {}
    // 0 item, 1 template, 2 scene object.
    virtual int32_t GetItemKind() const { return 0; }
    virtual void OnPropertiesChanged(int32_t) {}
    // The variable lines alone (no header, no "end-variables"); false when the file
    // cannot be opened or written.
    virtual bool SaveToFile(const char* path);
    // Reads variable lines until "end-variables" or the end of the file; false when the
    // file cannot be opened.
    virtual bool LoadFromFile(const char* path);

    // Copies every value of source into destination whose descriptor name both lists
    // know, by printing and parsing its text; the variables of embedded blocks are copied
    // the same way, and a shader reference's package is copied whole after its name.
    // "Name" is never copied, nor a name that exclusions (null: none) holds in single
    // quotes.
    static void CopyPropertiesFrom(CItem* destination, const CItem* source, const char* exclusions);
    // The next name of a numbering run: Box -> Box-0, Box-0 -> Box-1, Box09 -> Box10,
    // 123 -> 1, "" -> -0. The result is never cut.
    static std::string IncrementName(const char* name);
};
