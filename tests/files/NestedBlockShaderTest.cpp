// Nested blocks and shader references in the variables text, over a small owner class with
// two embedded blocks and shader packages of a stand-in shader world: where nested keys
// are written, the one search order of a key, the rules of a shader name read from a file,
// refreshing and copying by name.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "WrittenVariables.h"
#include "files/FileLog.h"
#include "files/InputFile.h"
#include "files/Item.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"

namespace nestedblockshadertest
{
// A shader of the stand-in world: a name and its own variable list.
struct FakeShader
{
    std::string name;
    CPropertyList variables;
};

// What a shader reference embeds: the bound shader and its values.
struct FakePackage
{
    FakeShader* shader = nullptr;
    float Tint[4] = {};
    float Strength = 0.0f;
    float Base_tint[4] = {};
    int32_t Counted = 0;
    // How often the package's own refresh ran, and its variables' refresh.
    int32_t textureLoads = 0;
    int32_t variableRefreshes = 0;
};

// A shader variable whose refresh counts on the package, to see that refreshing reaches a
// bound shader's variables.
class CountingRefreshProperty : public CIntProperty
{
public:
    explicit CountingRefreshProperty(const char* name) : CIntProperty(name) {}
    void Refresh(void* base) const override { ++static_cast<FakePackage*>(base)->variableRefreshes; }
};

// The shaders the stand-in manager knows or made. "Glow" has Tint, Strength and Counted;
// its variable list's parent holds Base_tint.
struct FakeShaderWorld
{
    FakeShaderWorld()
    {
        baseVariables.Append(new CVectorProperty("Base_tint"))->Place(offsetof(FakePackage, Base_tint));
        Make("Glow");
    }

    FakeShader* Find(const char* name)
    {
        for (const auto& shader : shaders)
            if (shader->name == name)
                return shader.get();
        return nullptr;
    }

    FakeShader* Make(const char* name)
    {
        auto shader = std::make_unique<FakeShader>();
        shader->name = name;
        shader->variables.SetParent(&baseVariables);
        shader->variables.Append(new CVectorProperty("Tint"))->Place(offsetof(FakePackage, Tint));
        shader->variables.Append(new CFloatProperty("Strength"))->Place(offsetof(FakePackage, Strength));
        shader->variables.Append(new CountingRefreshProperty("Counted"))
            ->Place(offsetof(FakePackage, Counted));
        shaders.push_back(std::move(shader));
        return shaders.back().get();
    }

    CPropertyList baseVariables;
    std::vector<std::unique_ptr<FakeShader>> shaders;
    // Names the manager was asked for, in order.
    std::vector<std::string> asked;
};

FakeShaderWorld* gWorld = nullptr;

FakePackage& PackageAt(void* package)
{
    return *static_cast<FakePackage*>(package);
}

// Binding resets the values to the shader's defaults, as a real package does.
void BindFake(void* at, const char* name)
{
    FakePackage& package = PackageAt(at);
    package = FakePackage{};
    if (name == nullptr)
        return;
    gWorld->asked.emplace_back(name);
    package.shader = gWorld->Find(name);
    if (package.shader == nullptr)
        package.shader = gWorld->Make(name);
    for (float& component : package.Tint)
        component = 1.0f;
    package.Strength = 0.5f;
}

void PrintFakeName(const void* at, std::string& out)
{
    const FakePackage& package = *static_cast<const FakePackage*>(at);
    out = package.shader ? package.shader->name : std::string();
}

void RefreshFake(void* at)
{
    ++PackageAt(at).textureLoads;
}

const CPropertyList* FakeVariables(const void* at)
{
    const FakePackage& package = *static_cast<const FakePackage*>(at);
    return package.shader ? &package.shader->variables : nullptr;
}

void CopyFake(void* to, const void* from)
{
    PackageAt(to) = *static_cast<const FakePackage*>(from);
}

const ShaderPackageHooks kFakeHooks{
    static_cast<int32_t>(sizeof(FakePackage)), BindFake, PrintFakeName, RefreshFake, FakeVariables, CopyFake};

struct FirstBlock
{
    char Name[16] = {};
    int32_t Inner_base = 0;
    int32_t Inner_value = 0;
    int32_t Shared = 0;
    int32_t Both = 0;
};

struct SecondBlock
{
    int32_t Inner_value = 0;
    int32_t Second_only = 0;
    FakePackage Second_ref;
};

// The owner: the root list holds Shared; its own list a count, a shader reference, two
// nested blocks, a name that the first block holds too, and an enum of three names.
class NestedOwner : public CItem
{
public:
    explicit NestedOwner(const CPropertyList* list) : m_list(list) {}
    const CPropertyList* GetPropertyList() const override { return m_list; }

    int32_t Shared = 0;
    int32_t Count = 0;
    FakePackage Ref;
    FirstBlock First;
    SecondBlock Second;
    int32_t Both = 0;
    int32_t Mode = 0;

private:
    const CPropertyList* m_list;
};

const char* const kModeNames[] = {"Off", "On", "Auto", nullptr};

class NestedBlockShaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedHooks = CShaderProperty::GetPackageHooks();
        CShaderProperty::SetPackageHooks(&kFakeHooks);
        gWorld = &world;

        root.Append(new CIntProperty("Shared"))->Place(PROPERTY_OFFSET(NestedOwner, Shared));

        firstParent.Append(new CStringProperty("Name", 16))->Place(offsetof(FirstBlock, Name));
        firstParent.Append(new CIntProperty("Inner_base"))->Place(offsetof(FirstBlock, Inner_base));
        first.SetParent(&firstParent);
        first.Append(new CSeparatorProperty("a"));
        first.Append(new CIntProperty("Inner_value"))->Place(offsetof(FirstBlock, Inner_value));
        first.Append(new CIntProperty("Shared"))->Place(offsetof(FirstBlock, Shared));
        first.Append(new CIntProperty("Both"))->Place(offsetof(FirstBlock, Both));

        second.Append(new CIntProperty("Inner_value"))->Place(offsetof(SecondBlock, Inner_value));
        second.Append(new CIntProperty("Second_only"))->Place(offsetof(SecondBlock, Second_only));
        second.Append(new CShaderProperty("Second_ref", 1, "Billboard"))
            ->Place(offsetof(SecondBlock, Second_ref));

        owner.SetParent(&root);
        owner.Append(new CGroupProperty("Owner_properties"));
        owner.Append(new CIntProperty("Count"))->Place(PROPERTY_OFFSET(NestedOwner, Count));
        shaderRef = owner.Append(new CShaderProperty("Ref", 1, "Billboard"));
        shaderRef->Place(PROPERTY_OFFSET(NestedOwner, Ref));
        owner.Append(new CBlockProperty("First", &first))->Place(PROPERTY_OFFSET(NestedOwner, First));
        owner.Append(new CBlockProperty("Second", &second))->Place(PROPERTY_OFFSET(NestedOwner, Second));
        owner.Append(new CIntProperty("Both"))->Place(PROPERTY_OFFSET(NestedOwner, Both));
        owner.Append(new CEnumProperty("Mode", kModeNames))->Place(PROPERTY_OFFSET(NestedOwner, Mode));
    }

    void TearDown() override
    {
        CShaderProperty::SetPackageHooks(m_savedHooks);
        gWorld = nullptr;
    }

    // Reads the text (with "end-variables" after it) into the object from a real file.
    void Read(NestedOwner& object, const std::string& text)
    {
        TempFolder folder("nestedblockshader");
        ASSERT_TRUE(folder.Made());
        const std::string path = (folder.Path() / "owner.txt").string();
        WriteFileBytes(path, text + "end-variables\n");
        CInputFile in;
        ASSERT_TRUE(in.Open(path.c_str(), false));
        EXPECT_TRUE(owner.ReadVariables(&object, in));
    }

    // The descriptor a search of the owner's list finds, with the base it moved to.
    const CPropertyDescriptor* Find(NestedOwner& object, const char* key, void*& base) const
    {
        base = &object;
        return owner.FindProperty(key, base);
    }

    FakeShaderWorld world;
    CPropertyList root;
    CPropertyList firstParent;
    CPropertyList first;
    CPropertyList second;
    CPropertyList owner;
    CPropertyDescriptor* shaderRef = nullptr;

private:
    const ShaderPackageHooks* m_savedHooks = nullptr;
};

TEST_F(NestedBlockShaderTest, NestedKeysAreWrittenAtTheBlocksPlaceAndShaderVariablesAfterTheirLine)
{
    NestedOwner object(&owner);
    object.Shared = 1;
    object.Count = 2;
    shaderRef->Parse(&object, "Glow");
    object.Ref.Tint[1] = 0.25f;
    object.Ref.Strength = 3.0f;
    std::strcpy(object.First.Name, "Hidden");
    object.First.Inner_base = 3;
    object.First.Inner_value = 4;
    object.First.Shared = 5;
    object.First.Both = 6;
    object.Second.Inner_value = 7;
    object.Second.Second_only = 8;
    object.Both = 9;
    object.Mode = 52;

    // No prefix for nested keys; the nested "Name" and the "a" separator are left out (both
    // occur in "Name"); the shader's own variables, its parent list's first, carry
    // "Ref:"; a reference without a shader has an empty value and no prefixed lines; the
    // enum beyond its three names is kept as the number.
    const std::string expected = "    Shared 1\n"
                                 "    Count 2\n"
                                 "    Ref Glow\n"
                                 "    Ref:Base_tint 0 0 0 0\n"
                                 "    Ref:Tint 1 0.25 1 1\n"
                                 "    Ref:Strength 3.000000\n"
                                 "    Ref:Counted 0\n"
                                 "    Inner_base 3\n"
                                 "    Inner_value 4\n"
                                 "    Shared 5\n"
                                 "    Both 6\n"
                                 "    Inner_value 7\n"
                                 "    Second_only 8\n"
                                 "    Second_ref \n"
                                 "    Both 9\n"
                                 "    Mode 52\n";
    EXPECT_EQ(WrittenVariables(owner, &object), expected);

    NestedOwner read(&owner);
    Read(read, expected);
    EXPECT_EQ(read.Ref.shader, world.Find("Glow"));
    EXPECT_EQ(read.Ref.Tint[1], 0.25f);
    EXPECT_EQ(read.Ref.Strength, 3.0f);
    EXPECT_STREQ(read.First.Name, "");
    EXPECT_EQ(read.First.Inner_base, 3);
    EXPECT_EQ(read.First.Inner_value, 7) << "both Inner_value lines reach the first block, the later wins";
    EXPECT_EQ(read.Second.Inner_value, 0);
    EXPECT_EQ(read.Shared, 5) << "the root list's Shared takes the block's line too";
    EXPECT_EQ(read.First.Shared, 0);
    EXPECT_EQ(read.Both, 9) << "the owner's own Both comes before the block's";
    EXPECT_EQ(read.First.Both, 0);
    EXPECT_EQ(read.Second.Second_only, 8);
    EXPECT_EQ(read.Second.Second_ref.shader, nullptr);
    EXPECT_EQ(read.Mode, 52);

    object.Mode = -7;
    EXPECT_NE(WrittenVariables(owner, &object).find("    Mode -7\n"), std::string::npos);
}

TEST_F(NestedBlockShaderTest, KeySearchOrder)
{
    NestedOwner object(&owner);
    object.Second.Second_ref.shader = world.Find("Glow");
    void* base = nullptr;
    // The descriptors by where they live.
    const CPropertyDescriptor* rootShared = root.GetHead();
    const CPropertyDescriptor* ownBoth = owner.FindOwnProperty("Both", base = &object);
    const CPropertyDescriptor* firstValue = first.FindOwnProperty("Inner_value", base = &object.First);
    const CPropertyDescriptor* firstName = firstParent.GetHead();
    const CPropertyDescriptor* innerBase = firstParent.GetTail();
    const CPropertyDescriptor* secondOnly = second.FindOwnProperty("Second_only", base = &object.Second);
    const CPropertyDescriptor* tint = world.Find("Glow")->variables.GetHead();
    const CPropertyDescriptor* baseTint = world.baseVariables.GetHead();
    ASSERT_NE(ownBoth, nullptr);
    ASSERT_NE(firstValue, nullptr);
    ASSERT_NE(secondOnly, nullptr);

    struct Case
    {
        const char* key;
        // Whether Ref has a shader when the key is looked up.
        bool bound;
        const CPropertyDescriptor* found;
        void* base;
    };
    const Case cases[] = {
        {"Shared", true, rootShared, &object}, // parent lists before the list and its blocks
        {"Count", true, owner.FindOwnProperty("Count", base = &object), &object},
        {"Both", true, ownBoth, &object},                 // the list's entries before its blocks
        {"Inner_value", true, firstValue, &object.First}, // blocks in list order, first hit wins
        {"Second_only", true, secondOnly, &object.Second},
        {"Inner_base", true, innerBase, &object.First}, // a block is searched with its parents
        {"Name", true, firstName, &object.First},       // only writing leaves the nested Name out
        {"Ref", true, shaderRef, &object},
        {"Ref:Tint", true, tint, &object.Ref},          // split at the colon, into the shader
        {"Ref:Base_tint", true, baseTint, &object.Ref}, // the shader's list with its parents
        {"Ref:Tint", false, nullptr, &object},          // no shader yet: an unknown key
        {"Ref:Tint:x", true, nullptr, &object},         // split at the first colon only
        {"Ref:", true, nullptr, &object},
        {":Tint", true, nullptr, &object},
        {"Nope:Tint", true, nullptr, &object},
        // A block's list is searched with the whole key and splits it for its own references.
        {"Second_ref:Tint", true, tint, &object.Second.Second_ref},
        {"Tint", true, nullptr, &object},
        {"Missing", true, nullptr, &object},
        {"Mode", true, owner.GetTail(), &object},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + (c.bound ? " (bound)" : " (no shader)"));
        object.Ref.shader = c.bound ? world.Find("Glow") : nullptr;
        const CPropertyDescriptor* found = Find(object, c.key, base);
        EXPECT_EQ(found, c.found) << (found ? found->GetName() : "none");
        EXPECT_EQ(base, c.base);
    }
}

TEST_F(NestedBlockShaderTest, PrefixedKeysCountOnlyAfterTheirShaderLine)
{
    NestedOwner object(&owner);
    Read(object, "Ref:Strength 9\n"
                 "Ref:Tint 9 9 9 9\n"
                 "Ref Glow\n"
                 "Ref:Tint 0 0.5 0 1\n"
                 "Count 4\n");
    ASSERT_EQ(object.Ref.shader, world.Find("Glow"));
    EXPECT_EQ(object.Ref.Strength, 0.5f) << "the early line was skipped; the shader's default stands";
    EXPECT_EQ(object.Ref.Tint[0], 0.0f);
    EXPECT_EQ(object.Ref.Tint[1], 0.5f);
    EXPECT_EQ(object.Count, 4) << "reading went on after the skipped lines";
    EXPECT_EQ(object.Shared, 0);
}

TEST_F(NestedBlockShaderTest, EmptyOrBlankShaderValueUnbindsAndWritesNoPrefixedLines)
{
    for (const char* value : {"", "   "})
    {
        SCOPED_TRACE(std::string("value \"") + value + "\"");
        NestedOwner object(&owner);
        shaderRef->Parse(&object, "Glow");
        ASSERT_NE(object.Ref.shader, nullptr);
        Read(object, std::string("Ref") + value + "\n");
        const std::string text = WrittenVariables(owner, &object);
        EXPECT_EQ(object.Ref.shader, nullptr);
        EXPECT_NE(text.find("    Ref \n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Ref:"), std::string::npos) << text;
    }
}

TEST_F(NestedBlockShaderTest, UnknownPlainNameMakesTheManagerCreateIt)
{
    NestedOwner object(&owner);
    Read(object, "Ref   Brand_new.hlsl\n");
    ASSERT_NE(object.Ref.shader, nullptr);
    EXPECT_EQ(object.Ref.shader->name, "Brand_new.hlsl");
    EXPECT_EQ(world.asked, (std::vector<std::string>{"Brand_new.hlsl"})) << "leading blanks are not the name";
    EXPECT_EQ(world.shaders.size(), 2u);
}

TEST_F(NestedBlockShaderTest, NamesThatAreNotPlainAreRefusedWithTheKey)
{
    const char* const refused[] = {
        "..\\shaders\\evil", "../evil", "sub/evil",   "sub\\evil", "C:evil", "\\evil", "/evil",
        "evil..hlsl",        "..",      "c:\\x.hlsl", "NUL:",      "a/../b"};
    for (const char* name : refused)
    {
        SCOPED_TRACE(name);
        CFileLogCapture log;
        NestedOwner object(&owner);
        shaderRef->Parse(&object, "Glow");
        world.asked.clear();
        Read(object, std::string("Ref ") + name + "\nCount 3\n");
        EXPECT_EQ(object.Ref.shader, nullptr) << "left without shader, as for an empty value";
        EXPECT_TRUE(world.asked.empty()) << "the manager never sees the name";
        EXPECT_EQ(object.Count, 3);
        EXPECT_TRUE(log.Contains("Ref names the shader")) << log.Text();
        EXPECT_TRUE(log.Contains(name)) << log.Text();
        EXPECT_EQ(WrittenVariables(owner, &object).find("Ref:"), std::string::npos);
    }

    for (const char* name : {"Glow", "#Texture&Light", "Water_2.hlsl", "a.b"})
        EXPECT_TRUE(CShaderProperty::IsPlainShaderName(name)) << name;
    EXPECT_FALSE(CShaderProperty::IsPlainShaderName(""));
    EXPECT_FALSE(CShaderProperty::IsPlainShaderName(nullptr));
}

TEST_F(NestedBlockShaderTest, RefreshFollowsBlocksAndShaderVariables)
{
    NestedOwner object(&owner);
    shaderRef->Parse(&object, "Glow");
    void* base = &object;
    owner.FindProperty("Second_ref", base)->Parse(base, "Glow");
    ASSERT_EQ(base, &object.Second);

    object.UpdateProperties();
    EXPECT_EQ(object.Ref.textureLoads, 1);
    EXPECT_EQ(object.Ref.variableRefreshes, 1);
    EXPECT_EQ(object.Second.Second_ref.textureLoads, 1) << "reached through the nested block";
    EXPECT_EQ(object.Second.Second_ref.variableRefreshes, 1);

    // Without a shader the package still loads (no textures), and has no variables to run.
    shaderRef->Parse(&object, "");
    object.UpdateProperties();
    EXPECT_EQ(object.Ref.textureLoads, 1);
    EXPECT_EQ(object.Ref.variableRefreshes, 0);
}

TEST_F(NestedBlockShaderTest, CopyByNameFollowsBlocksAndCopiesPackagesWhole)
{
    NestedOwner source(&owner);
    NestedOwner destination(&owner);
    source.Count = 2;
    shaderRef->Parse(&source, "Glow");
    source.Ref.Tint[2] = 0.125f;
    source.Ref.Strength = 8.0f;
    std::strcpy(source.First.Name, "Source");
    std::strcpy(destination.First.Name, "Kept");
    source.First.Inner_base = 3;
    source.First.Inner_value = 4;
    source.First.Both = 6;
    source.Second.Inner_value = 7;
    source.Second.Second_only = 8;
    source.Second.Second_ref.shader = world.Find("Glow");
    source.Second.Second_ref.Strength = 2.5f;
    source.Both = 9;
    source.Mode = 100;

    CItem::CopyPropertiesFrom(&destination, &source, "'Count'");
    EXPECT_EQ(destination.Count, 0) << "excluded";
    EXPECT_EQ(destination.Ref.shader, world.Find("Glow"));
    EXPECT_EQ(destination.Ref.Tint[2], 0.125f) << "the package comes whole, not reset to the defaults";
    EXPECT_EQ(destination.Ref.Strength, 8.0f);
    EXPECT_STREQ(destination.First.Name, "Kept") << "a Name is never copied, nested or not";
    EXPECT_EQ(destination.First.Inner_base, 3);
    EXPECT_EQ(destination.First.Inner_value, 7) << "the second block's Inner_value finds the first's, later";
    EXPECT_EQ(destination.Second.Inner_value, 0);
    EXPECT_EQ(destination.Second.Second_only, 8);
    EXPECT_EQ(destination.Second.Second_ref.shader, world.Find("Glow"));
    EXPECT_EQ(destination.Second.Second_ref.Strength, 2.5f);
    // The block's Both goes by name to the owner's own Both, which is copied after it.
    EXPECT_EQ(destination.Both, 9);
    EXPECT_EQ(destination.Mode, 100);
}
} // namespace nestedblockshadertest
