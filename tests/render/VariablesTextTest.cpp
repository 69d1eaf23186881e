// The variables text form over real files of a mounted folder: the line format, parent
// lists, nested blocks, shader references with their prefixed variables, the reader's
// rules for unknown and empty names, and over-long or garbage input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "TestFiles.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/Item.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"

namespace fs = std::filesystem;

namespace VariablesTextTestData
{
// Stored by value inside Record and reached through the "Inner" block. Its two fields are
// described by two lists, Name by the parent and Inner_value by the block's own list, so a test
// can tell inherited variables from own ones.
struct InnerRecord
{
    char Name[60] = {};
    int32_t Inner_value = 0;
};

// An object of every kind the text form handles.
struct Record
{
    // Script points to text that the destructor frees, so a copied Record would free the same text
    // twice. That is why copying is deleted and tests pass records by reference.
    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record() { CTextProperty::FreeText(Script); }

    // Shared and OwnShared are both described under the name "Shared", this one in the root list
    // and OwnShared in the derived list. Tests compare the two fields to see which descriptor took
    // a line.
    int32_t Shared = 0;
    float Base_value = 0.0f;
    int32_t Count = 0;
    float Scale = 0.0f;
    float Color[4] = {};
    char Title[60] = {};
    char* Script = nullptr;
    int32_t Enabled = 0;
    uint32_t Mask = 0;
    // Its descriptor carries the not-saved flags: the writer gives it no line, but the reader
    // still accepts one.
    int32_t Marker = 0;
    int32_t OwnShared = 0;
    CHardwareShaderParamPackage Ref;
    InnerRecord Inner;
};

constexpr const char* kShaderName = "VariablesTextShader";
} // namespace VariablesTextTestData

// Builds a two-level property list over Record, mounts a temporary folder and provides a shader
// with one named colour. Write and Read pass everything through data.txt in that folder, so each
// test can look at the exact bytes between the two.
class VariablesTextTest : public ::testing::Test
{
protected:
    using Record = VariablesTextTestData::Record;
    using InnerRecord = VariablesTextTestData::InnerRecord;
    static constexpr const char* kShaderName = VariablesTextTestData::kShaderName;

    static constexpr const char* kMount = "variablestexttest";

    void SetUp() override
    {
        const std::string folder = MakeTempFolder("variablestext").string();
        ASSERT_FALSE(folder.empty());
        m_dir = folder;
        ASSERT_TRUE(gFileSystem.MountDirectory(kMount, m_dir.c_str()));

        // Append hands back the descriptor, so the field's offset can be set in the same
        // statement. The offset is relative to the object given to the reader or writer.
        m_base.Append(new CIntProperty("Shared"))->Place(PROPERTY_OFFSET(Record, Shared));
        m_base.Append(new CFloatProperty("Base_value"))->Place(PROPERTY_OFFSET(Record, Base_value));

        m_innerParent.Append(new CStringProperty("Name", 60))->Place(PROPERTY_OFFSET(InnerRecord, Name));
        // Gives the block an inherited variable. Writing the block skips this parent list, while a
        // search by name goes through it.
        m_inner.SetParent(&m_innerParent);
        m_inner.Append(new CIntProperty("Inner_value"))->Place(PROPERTY_OFFSET(InnerRecord, Inner_value));

        m_list.SetParent(&m_base);
        // A heading has no field, so it gets no offset. It produces no line when written.
        m_list.Append(new CGroupProperty("Heading"));
        Add(new CIntProperty("Count"), PROPERTY_OFFSET(Record, Count));
        Add(new CFloatProperty("Scale"), PROPERTY_OFFSET(Record, Scale));
        Add(new CVectorProperty("Color"), PROPERTY_OFFSET(Record, Color));
        Add(new CStringProperty("Title", 60), PROPERTY_OFFSET(Record, Title));
        Add(new CTextProperty("Script"), PROPERTY_OFFSET(Record, Script));
        Add(new CFlagProperty("Enabled"), PROPERTY_OFFSET(Record, Enabled));
        Add(new CIdentifierProperty("Mask", 0), PROPERTY_OFFSET(Record, Mask));
        CIntProperty* marker = new CIntProperty("Marker");
        // Must be set on the descriptor itself, which is why this one is held in a variable before
        // Add instead of being created in the call.
        marker->SetFlags(PROPERTY_FLAGS_NOT_SAVED);
        Add(marker, PROPERTY_OFFSET(Record, Marker));
        // Offset 0 is also where Record::Shared lies, but a separator stores nothing: reading "Sep
        // 6" leaves Shared at 0. It is still written, as a name with an empty value.
        Add(new CSeparatorProperty("Sep"), 0);
        Add(new CIntProperty("Shared"), PROPERTY_OFFSET(Record, OwnShared));
        Add(new CShaderProperty("Ref", 1, "FSE"), PROPERTY_OFFSET(Record, Ref));
        // The block refers to m_inner and is placed at Record::Inner, so offsets inside m_inner
        // count from the start of that member.
        Add(new CBlockProperty("Inner", &m_inner), PROPERTY_OFFSET(Record, Inner));

        // The fake shader: one colour in the package's first vector parameter.
        // A plain shader registered by hand: a name the manager does not know would become
        // a source shader that looks for its file.
        m_shader = gHardwareShaderManager.GetShader(kShaderName, false, false);
        // The manager is global and outlives the fixture. When several tests run in one process,
        // the first registers the shader and the later ones find it here. The manager takes
        // ownership, so m_shader is only a borrowed pointer.
        if (m_shader == nullptr)
            m_shader =
                gHardwareShaderManager.Register(kShaderName, std::make_unique<CHardwareShader>(kShaderName));
        ASSERT_NE(m_shader, nullptr);
        // FindProperty takes the base by reference and may move it. Only the returned descriptor
        // matters here, so a null base is enough.
        void* base = nullptr;
        // The shader's variable list also survives from one test to the next. Without this check
        // each SetUp would append another Constant_color.
        if (m_shader->GetVariables()->FindProperty("Constant_color", base) == nullptr)
        {
            CPropertyDescriptor* color =
                m_shader->GetVariables()->Append(new CVectorProperty("Constant_color"));
            // Places the colour on vector 0 of the parameter package, which is why tests read it
            // back as GetParameters().vectors[0].
            color->Place(CHardwareShaderParamPackage::GetVectorOffset(0));
        }
        // Binding the shader to a reference copies in these ones, so a component that a test
        // leaves alone reads 1. For example, changing only component 1 to 0.25 gives "1 0.25 1 1".
        const float defaults[4] = {1, 1, 1, 1};
        m_shader->SetDefaultVector(0, defaults);
    }

    void TearDown() override
    {
        // The folder is unmounted before its files are deleted, so the file system never has a
        // mount whose directory is gone.
        gFileSystem.UnmountDirectory(kMount);
        fs::remove_all(m_dir);
    }

    void Add(CPropertyDescriptor* descriptor, int32_t offset)
    {
        // The offset is read back after placing, to catch one that the descriptor cannot hold
        // unchanged. A mismatch leaves Add before the descriptor joins the list, but SetUp itself
        // carries on.
        descriptor->Place(offset);
        ASSERT_EQ(descriptor->GetOffset(), offset) << descriptor->GetName();
        m_list.Append(descriptor);
    }

    void Save(const std::string& bytes)
    {
        // Binary mode keeps CR and LF exactly as the test wrote them. The temporary stream closes
        // at the end of the statement, so the bytes are in the file before a reader opens it.
        std::ofstream(m_dir + "/data.txt", std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string Load()
    {
        // Also binary, so that a CR LF written in text mode stays visible to the comparison.
        std::ifstream in(m_dir + "/data.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Returns the exact bytes of the file. With binary false the lines end in CR LF instead of LF.
    // Failures use EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string Write(const Record& record, bool binary = true)
    {
        COutputFile out;
        EXPECT_TRUE(out.Open("data", binary, "txt", kMount));
        EXPECT_TRUE(m_list.WriteVariables(&record, out));
        // Closing comes before Load, since output may still be buffered until then.
        out.Close();
        return Load();
    }

    // Reads the given bytes into the record; the reader's result.
    bool Read(Record& record, const std::string& bytes, std::string* rest = nullptr)
    {
        Save(bytes);
        CInputFile in;
        EXPECT_TRUE(in.Open("data", false, "txt", kMount));
        // True when the reader met the word end-variables, false when the input ran out first.
        const bool ended = m_list.ReadVariables(&record, in);
        // The same open file is read on to its end, so rest shows exactly where the reader
        // stopped.
        if (rest)
        {
            rest->clear();
            char c;
            while (in.ReadChar(c))
                rest->push_back(c);
        }
        return ended;
    }

    // Gives every field a value other than its default, so that a variable which is lost or reset
    // shows up in a comparison.
    void Fill(Record& record)
    {
        record.Shared = 7;
        record.Base_value = 0.5f;
        record.Count = -3;
        record.Scale = 2.25f;
        // 0.3 has no exact float form, so this component checks that enough digits are printed to
        // restore the same bits.
        const float color[4] = {0.3f, 1.0f, 0.0f, 1.0f};
        std::memcpy(record.Color, color, sizeof(color));
        std::strcpy(record.Title, "A title");
        // The trailing blank is deliberate: it has to survive both writing and reading.
        CTextProperty::AssignText(record.Script, "run(1, 2) ");
        record.Enabled = 1;
        // The largest 32-bit value, which would come out as -1 if it were printed as signed.
        record.Mask = 4294967295u;
        record.Marker = 99;
        record.OwnShared = 8;
        std::strcpy(record.Inner.Name, "Hidden");
        record.Inner.Inner_value = 42;
    }

    std::string m_dir;
    // Root of the chain and parent of m_list. Its variables are written first and found first.
    CPropertyList m_base;
    CPropertyList m_list;
    CPropertyList m_innerParent;
    CPropertyList m_inner;
    CHardwareShader* m_shader = nullptr;
};

TEST_F(VariablesTextTest, WritesOneLinePerVariableRootListFirst)
{
    using namespace VariablesTextTestData;
    Record record;
    Fill(record);
    // Heading and Marker have no line, and the block adds only Inner_value, with no line for
    // itself or for its inherited Name. Ref has no shader, so its value is empty and no prefixed
    // lines follow. That leaves 13 lines, a count that the line break test relies on.
    const std::string expected = "    Shared 7\n"
                                 "    Base_value 0.500000\n"
                                 "    Count -3\n"
                                 "    Scale 2.250000\n"
                                 "    Color 0.300000011920929 1 0 1\n"
                                 "    Title A title\n"
                                 "    Script run(1, 2) \n"
                                 "    Enabled 1\n"
                                 "    Mask 4294967295\n"
                                 "    Sep \n"
                                 "    Shared 8\n"
                                 "    Ref \n"
                                 "    Inner_value 42\n";
    EXPECT_EQ(Write(record), expected);

    // Text mode ends each line with CR LF; a plain stream gives the same bytes as the
    // handle in binary mode.
    std::string crlf;
    for (char c : expected)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(Write(record, false), crlf);

    // The stream sets text and size reliably only once it is flushed or closed, so they are read
    // after fclose. The buffer then belongs to the caller and is released with free.
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(m_list.WriteVariablesToStream(&record, stream));
    std::fclose(stream);
    EXPECT_EQ(std::string(text, size), expected);
    free(text);
}

TEST_F(VariablesTextTest, RoundTripsEveryValue)
{
    using namespace VariablesTextTestData;
    Record written;
    Fill(written);
    // The shader is bound before the component is changed, because binding fills the parameters
    // with the shader's defaults.
    written.Ref.SetShader(gHardwareShaderManager.GetShader(kShaderName, false, false));
    written.Ref.GetParameters().vectors[0][1] = 0.25f;
    Write(written);
    // WriteVariables does not write the closing word, so it is added here. Without it the reader
    // would reach the end of the file and return false.
    const std::string text = Load() + "end-variables\n";

    Record read;
    EXPECT_TRUE(Read(read, text));
    // The text holds "Shared 7" and then "Shared 8". Both names resolve to the root descriptor, so
    // Shared goes to 7 and then 8 while OwnShared is never touched.
    EXPECT_EQ(read.Shared, 8) << "the parent's descriptor takes both lines, the last one wins";
    EXPECT_EQ(read.OwnShared, 0);
    EXPECT_EQ(read.Base_value, 0.5f);
    EXPECT_EQ(read.Count, -3);
    EXPECT_EQ(read.Scale, 2.25f);
    // Compares bits, which is stricter than comparing the printed numbers.
    EXPECT_EQ(std::memcmp(read.Color, written.Color, sizeof(read.Color)), 0);
    EXPECT_STREQ(read.Title, "A title");
    ASSERT_NE(read.Script, nullptr);
    EXPECT_STREQ(read.Script, "run(1, 2) ");
    EXPECT_EQ(read.Enabled, 1);
    EXPECT_EQ(read.Mask, 4294967295u);
    EXPECT_EQ(read.Marker, 0) << "flags 3 are never written";
    EXPECT_EQ(read.Inner.Inner_value, 42);
    EXPECT_STREQ(read.Inner.Name, "") << "the block's inherited Name is left out";
    EXPECT_EQ(read.Ref.GetShader(), written.Ref.GetShader());
    EXPECT_EQ(read.Ref.GetParameters().vectors[0][1], 0.25f);
    EXPECT_NE(text.find("    Ref VariablesTextShader\n    Ref:Constant_color 1 0.25 1 1\n"),
              std::string::npos)
        << text;
}

TEST_F(VariablesTextTest, ReaderRules)
{
    using namespace VariablesTextTestData;
    // One input and the state expected after it. Fields not named in the text are expected to keep
    // their default 0, and rest is what remains unread in the file.
    struct Case
    {
        const char* what;
        std::string text;
        bool ended;
        int32_t count;
        int32_t ownShared;
        int32_t shared;
        int32_t marker;
        std::string rest;
    };
    // In the first case the word end-variables2 is compared whole, so it does not end the block,
    // and the Count 5 behind it goes with the skipped line; Count stays 1. The reader stops
    // directly after the real closing word, so the line break before "Next" is still unread.
    const Case cases[] = {
        {"end-variables2 is a name, its line is skipped",
         "Count 1\nend-variables2 Count 5\nend-variables\nNext", true, 1, 0, 0, 0, "\nNext"},
        {"a name in the parent and the own list goes to the parent", "Shared 3\nend-variables", true, 0, 0, 3,
         0, ""},
        {"flags 3 are read", "Marker 12\nend-variables", true, 0, 0, 0, 12, ""},
        {"words may start anywhere", "  \n\t Count   9  \n end-variables rest of line", true, 9, 0, 0, 0,
         " rest of line"},
        {"end of input first", "Count 4\nUnknown 5\n", false, 4, 0, 0, 0, ""},
        {"empty input", "", false, 0, 0, 0, 0, ""},
        {"a heading's line changes nothing", "Heading 5\nSep 6\nCount 2\nend-variables", true, 2, 0, 0, 0,
         ""},
    };
    for (const Case& c : cases)
    {
        // A fresh record for each case, so no value can carry over from the one before.
        Record record;
        std::string rest;
        EXPECT_EQ(Read(record, c.text, &rest), c.ended) << c.what;
        EXPECT_EQ(record.Count, c.count) << c.what;
        EXPECT_EQ(record.OwnShared, c.ownShared) << c.what;
        EXPECT_EQ(record.Shared, c.shared) << c.what;
        EXPECT_EQ(record.Marker, c.marker) << c.what;
        EXPECT_EQ(rest, c.rest) << c.what;
    }
}

TEST_F(VariablesTextTest, NameWithoutValueSetsTheEmptyValue)
{
    using namespace VariablesTextTestData;
    Record record;
    // Starting from filled values makes each reset visible; on a new record the zeros would prove
    // nothing.
    Fill(record);
    record.Ref.SetShader(m_shader);
    // The names end in LF, CR LF or a blank before LF, and each of these counts as having no
    // value. The next line must not be taken as the value either.
    EXPECT_TRUE(Read(
        record, "Count\nScale\nColor\r\nTitle\nScript \nEnabled\nMask\nRef\nInner_value\nend-variables"));
    EXPECT_EQ(record.Count, 0);
    EXPECT_EQ(record.Scale, 0.0f);
    for (float component : record.Color)
        EXPECT_EQ(component, 0.0f);
    EXPECT_STREQ(record.Title, "");
    // An empty text is stored as a null pointer, not as an empty string, so users of a text
    // variable have to expect null.
    EXPECT_EQ(record.Script, nullptr);
    EXPECT_EQ(record.Enabled, 0);
    EXPECT_EQ(record.Mask, 0u);
    EXPECT_EQ(record.Ref.GetShader(), nullptr);
    EXPECT_EQ(record.Inner.Inner_value, 0);
}

TEST_F(VariablesTextTest, ShaderReferenceLineResetsItsVariables)
{
    using namespace VariablesTextTestData;
    // Prefixed lines take effect only after the reference line that binds the shader.
    Record record;
    // The first line comes before the binding, so its 5s must not remain. The third sets the
    // colour to 0 0.5 0 1. The last two name a variable the shader does not have and a reference
    // that does not exist; both are skipped, so the 9s never arrive.
    const std::string text = "Ref:Constant_color 5 5 5 5\n"
                             "Ref VariablesTextShader\n"
                             "Ref:Constant_color 0 0.5 0 1\n"
                             "Ref:Unknown 3\n"
                             "Nope:Constant_color 9 9 9 9\n"
                             "end-variables\n";
    EXPECT_TRUE(Read(record, text));
    ASSERT_EQ(record.Ref.GetShader(), m_shader);
    const float* color = record.Ref.GetParameters().vectors[0];
    EXPECT_EQ(color[0], 0.0f);
    EXPECT_EQ(color[1], 0.5f);
    EXPECT_EQ(color[3], 1.0f);

    Record again;
    EXPECT_TRUE(Read(again, "Ref VariablesTextShader\nend-variables"));
    EXPECT_EQ(again.Ref.GetParameters().vectors[0][0], 1.0f) << "the shader's defaults";
}

TEST_F(VariablesTextTest, FindPropertyMovesTheBase)
{
    using namespace VariablesTextTestData;
    Record record;
    record.Ref.SetShader(m_shader);
    struct Case
    {
        const char* name;
        void* base;
        bool found;
    };
    // On success the base becomes the object that the found descriptor's offset counts from: the
    // record itself, the nested block, or the parameter package for a prefixed name. On failure it
    // stays at the record.
    const Case cases[] = {
        {"Count", &record, true},
        {"Shared", &record, true},
        {"Inner_value", &record.Inner, true},
        {"Ref", &record, true},
        {"Ref:Constant_color", &record.Ref, true},
        {"Ref:", &record, false},
        {"Re:Constant_color", &record, false},
        // A block is searched with its whole chain; only writing leaves its Name out.
        {"Name", &record.Inner, true},
        {"Missing", &record, false},
    };
    for (const Case& c : cases)
    {
        // The base is both input and output, so it is set again before each search.
        void* base = &record;
        const CPropertyDescriptor* found = m_list.FindProperty(c.name, base);
        EXPECT_EQ(found != nullptr, c.found) << c.name;
        EXPECT_EQ(base, c.base) << c.name;
    }
    void* base = &record;
    EXPECT_EQ(m_list.FindProperty("Shared", base), m_base.GetHead()) << "the name nearest the root wins";
    base = &record;
    // FindOwnProperty looks at this list without its parent, which is how the second "Shared" can
    // be reached.
    EXPECT_EQ(m_list.FindOwnProperty("Shared", base)->GetOffset(), PROPERTY_OFFSET(Record, OwnShared));

    record.Ref.SetShader(nullptr);
    base = &record;
    EXPECT_EQ(m_list.FindProperty("Ref:Constant_color", base), nullptr) << "no shader, no prefixed variables";
}

TEST_F(VariablesTextTest, OverLongLinesAndNames)
{
    using namespace VariablesTextTestData;
    CFileLogCapture log;
    const std::string longValue(70000, 'v');
    Record record;
    std::string rest;
    // After the name come a blank and 70000 characters. The reader keeps 65535 of the line, and
    // the blank is then dropped, which leaves 65534. The other 4466 must be skipped up to the line
    // break, or they would be read as the next name.
    EXPECT_TRUE(Read(record, "Script " + longValue + "\r\nCount 3\nend-variables", &rest));
    ASSERT_NE(record.Script, nullptr);
    EXPECT_EQ(std::strlen(record.Script), 65534u) << "the line keeps 65535 characters, the first a blank";
    EXPECT_EQ(record.Count, 3) << "the dropped tail is not read as a name";
    EXPECT_TRUE(log.Contains("Script")) << log.Text();

    // A line of exactly the limit is whole and not logged.
    log.Clear();
    // With the blank after the name this makes exactly 65535 characters, the longest line that is
    // kept whole.
    const std::string fitting(65534, 'w');
    Record exact;
    EXPECT_TRUE(Read(exact, "Script " + fitting + "\nCount 4\nend-variables"));
    ASSERT_NE(exact.Script, nullptr);
    EXPECT_EQ(std::string(exact.Script), fitting);
    EXPECT_EQ(exact.Count, 4);
    EXPECT_EQ(log.Text(), "");

    // Names: 59 characters are a name, 60 skip their line with a warning.
    CPropertyList names;
    const std::string name59(59, 'n');
    const std::string name60(60, 'n');
    // Both names have a descriptor, so OwnShared staying 0 comes from the length limit and not
    // from an unknown name.
    names.Append(new CIntProperty(name59.c_str()))->Place(PROPERTY_OFFSET(Record, Count));
    names.Append(new CIntProperty(name60.c_str()))->Place(PROPERTY_OFFSET(Record, OwnShared));
    Save(name59 + " 5\n" + name60 + " 6\nend-variables");
    CInputFile in;
    ASSERT_TRUE(in.Open("data", false, "txt", kMount));
    Record named;
    EXPECT_TRUE(names.ReadVariables(&named, in));
    EXPECT_EQ(named.Count, 5);
    EXPECT_EQ(named.OwnShared, 0);
    EXPECT_TRUE(log.Contains("longer than 59")) << log.Text();
}

TEST_F(VariablesTextTest, ValuesLongerThanTheLineLimitAreWrittenWhole)
{
    // Printing grows its buffer; only the reader limits a line.
    Record record;
    // Longer than the 65535 characters the reader keeps, so the check is made on the written text
    // and not by reading it back.
    const std::string longText(100000, 't');
    CTextProperty::AssignText(record.Script, longText.c_str());
    const std::string text = Write(record);
    EXPECT_NE(text.find("    Script " + longText + "\n"), std::string::npos);
}

TEST_F(VariablesTextTest, LineBreaksInsideValuesNeverStartLinesOfTheirOwn)
{
    using namespace VariablesTextTestData;
    // What a script can put into a text variable: a value that, written raw, would set
    // Count and end the block early, so every variable after it would be lost.
    const struct
    {
        // The last two fields are what the reader should return. Each CR or LF is written as one
        // blank, so CR LF becomes two: "a\r\n    Mask" reads back with six blanks. Blanks at the
        // start of a value are dropped on reading, so "\n" comes back empty and "\rz" as "z".
        const char* title;
        const char* script;
        const char* titleRead;
        const char* scriptRead;
    } cases[] = {
        {"x\n    Count 99\nend-variables", "run()", "x     Count 99 end-variables", "run()"},
        {"A title", "a\r\n    Mask 1\rend-variables\r\n", "A title", "a      Mask 1 end-variables  "},
        {"\n", "\rz", "", "z"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        CFileLogCapture log;
        Record written;
        Fill(written);
        std::snprintf(written.Title, sizeof(written.Title), "%s", c.title);
        CTextProperty::AssignText(written.Script, c.script);
        const std::string text = Write(written);
        // The same 13 lines as for ordinary values, so no break inside a value added a line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13) << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << text;
        EXPECT_TRUE(log.Contains("holds a line break")) << log.Text();

        Record read;
        std::string rest;
        EXPECT_TRUE(Read(read, text + "end-variables\nafter", &rest));
        // The reader stopped at the closing word added here and not at the one inside the title or
        // script.
        EXPECT_EQ(rest, "\nafter");
        EXPECT_STREQ(read.Title, c.titleRead);
        ASSERT_NE(read.Script, nullptr);
        EXPECT_STREQ(read.Script, c.scriptRead);
        // The variables around the altered texts must arrive unchanged; Count in particular stays
        // -3 and does not become 99.
        EXPECT_EQ(read.Shared, 8);
        EXPECT_EQ(read.Base_value, 0.5f);
        EXPECT_EQ(read.Count, -3);
        EXPECT_EQ(read.Scale, 2.25f);
        EXPECT_EQ(std::memcmp(read.Color, written.Color, sizeof(read.Color)), 0);
        EXPECT_EQ(read.Enabled, 1);
        EXPECT_EQ(read.Mask, 4294967295u);
        EXPECT_EQ(read.Inner.Inner_value, 42);
    }
}

TEST_F(VariablesTextTest, GarbageKeepsWhatWasReadAndIsLogged)
{
    using namespace VariablesTextTestData;
    CFileLogCapture log;
    Record record;
    Fill(record);
    std::string garbage = "Count 11\n";
    // The step is odd, so every run of 256 bytes holds each byte value once, including zero and
    // line breaks. The sequence is the same on each run, which keeps a failure repeatable.
    for (int i = 0; i < 4096; ++i)
        garbage.push_back(static_cast<char>((i * 7919) & 0xFF));
    // The closing word never appears, so the reader runs to the end of the input and returns
    // false. The Count line before the garbage still takes effect.
    EXPECT_FALSE(Read(record, garbage));
    EXPECT_EQ(record.Count, 11);
    EXPECT_STREQ(record.Title, "A title");
    EXPECT_TRUE(log.Contains("Error!")) << log.Text();
}

// An item whose class list is the test list.
class VariablesTestItem : public CItem
{
public:
    // The item only borrows the list, so the list has to outlive it. The test declares the list
    // first, which means it is destroyed last.
    explicit VariablesTestItem(const CPropertyList* list) : m_list(list) {}
    // Saving and loading in CItem get the variables through this override, so the item needs no
    // file code of its own.
    const CPropertyList* GetPropertyList() const override { return m_list; }

    int32_t Value = 0;

private:
    const CPropertyList* m_list;
};

TEST_F(VariablesTextTest, ItemSavesAndLoadsItsVariables)
{
    using namespace VariablesTextTestData;
    CPropertyList list;
    list.Append(new CIntProperty("Value"))->Place(PROPERTY_OFFSET(VariablesTestItem, Value));
    VariablesTestItem saved(&list);
    saved.Value = 31;
    const std::string path = std::string(kMount) + "\\item.txt";
    ASSERT_TRUE(saved.SaveToFile(path.c_str()));

    // A second item starts with Value 0, so the 31 can only have come from the file.
    VariablesTestItem loaded(&list);
    ASSERT_TRUE(loaded.LoadFromFile(path.c_str()));
    EXPECT_EQ(loaded.Value, 31);
    // A missing file is reported through the result.
    EXPECT_FALSE(loaded.LoadFromFile((std::string(kMount) + "\\missing.txt").c_str()));
    EXPECT_EQ(loaded.GetItemKind(), 0);
}
