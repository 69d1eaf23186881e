// The HLSL compile service's front half: our own front end (names with "$", effect-file
// syntax, Direct3D 9 register placement of globals) and glslang, which turns the result
// into SPIR-V. The SPIRV-Cross half is HlslReflection.cpp.
#include "platform/HlslCompiler.h"
#include "platform/Clock.h"
#include "platform/HlslCompilerInternal.h"

#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace platform
{

namespace hlsl_compiler
{

namespace
{

// Running totals that any compiling thread may add to, through CompileHlsl or AddSpirvCrossTime.
// Those additions and the copy made by GetHlslCompileTimes hold gTimesLock.
HlslCompileTimes gTimes;
std::mutex gTimesLock;

// `start` must come from ReadPerformanceCounter. Both operands become double before the division,
// since an integer division would drop the fraction of a second.
double SecondsSince(int64_t start)
{
    return double(ReadPerformanceCounter() - start) / double(kPerformanceFrequency);
}

// Works on characters, not tokens, so a "$" inside a string or comment is replaced too: "$World"
// becomes "dlr_World". EngineName in the back half turns a leading prefix into "$" again for the
// constant table. Zero bytes are dropped, so a length that counts a terminator does no harm.
std::string RenameDollars(const char* text, size_t length)
{
    std::string out;
    out.reserve(length + 64);
    for (size_t i = 0; i < length; ++i)
    {
        if (text[i] == '$')
        {
            out += kDollarPrefix;
        }
        else if (text[i] != '\0')
        {
            out += text[i];
        }
    }
    return out;
}

// Answers glslang's #include requests from the caller's handler. Included text goes through
// RenameDollars just like the main source, otherwise a "$" name in a header would reach glslang
// unchanged. The handler is borrowed and must outlive the preprocess call.
class IncludeBridge : public glslang::TShader::Includer
{
public:
    explicit IncludeBridge(HlslIncludeHandler* handler) : m_handler(handler) {}

    IncludeResult* includeLocal(const char* name, const char*, size_t depth) override
    {
        return Open(name, depth);
    }
    IncludeResult* includeSystem(const char* name, const char*, size_t depth) override
    {
        return Open(name, depth);
    }
    void releaseInclude(IncludeResult* result) override
    {
        if (result != nullptr)
        {
            // The text allocated in Open travels in userData, whose type is lost there, so the
            // cast must name the same type that Open allocated.
            delete static_cast<std::string*>(result->userData);
            delete result;
        }
    }

private:
    IncludeResult* Open(const char* name, size_t depth)
    {
        std::string contents;
        // A file that includes itself must not recurse for ever.
        if (m_handler == nullptr || depth > 32 || !m_handler->Open(name, contents))
        {
            // Null is how an includer tells glslang that the file could not be opened. Depth 32 is
            // still served and 33 is refused.
            return nullptr;
        }
        // The IncludeResult holds just a pointer to the characters, so the string needs a life
        // beyond this call. It stays on the heap until releaseInclude deletes it.
        auto* text = new std::string(RenameDollars(contents.data(), contents.size()));
        return new IncludeResult(name, text->data(), text->size(), text);
    }

    HlslIncludeHandler* m_handler;
};

// ---- Front end over preprocessed text ----

struct Token
{
    // Half-open byte range into the source text. Keeping offsets instead of copies lets Span cut
    // out several tokens exactly as written, spacing included.
    size_t begin;
    size_t end;
};

bool IsIdentStart(char c)
{
    // The cast is needed because passing a negative char to std::isalpha is undefined, and bytes
    // above 127 are negative where char is signed.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsIdentChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Splits into identifiers, numbers and single punctuation characters; preprocessor lines
// ("#line") become one token each.
std::vector<Token> Tokenize(const std::string& text)
{
    // Whitespace and comments yield no token. Each branch below moves `i` forward by at least one
    // character, which is what ends the loop; a new branch must do the same.
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < text.size())
    {
        char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c)))
        {
            ++i;
        }
        else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/')
        {
            while (i < text.size() && text[i] != '\n')
            {
                ++i;
            }
        }
        else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*')
        {
            size_t close = text.find("*/", i + 2);
            i = close == std::string::npos ? text.size() : close + 2;
        }
        else if (c == '#')
        {
            size_t end = text.find('\n', i);
            end = end == std::string::npos ? text.size() : end;
            tokens.push_back({i, end});
            i = end;
        }
        else if (c == '"')
        {
            size_t end = i + 1;
            while (end < text.size() && text[end] != '"')
            {
                // A backslash takes the next character with it, so \" does not close the string.
                // That step can run past the end of the text, and the std::min below brings it
                // back.
                end += text[end] == '\\' ? 2 : 1;
            }
            end = std::min(end + 1, text.size());
            tokens.push_back({i, end});
            i = end;
        }
        else if (IsIdentStart(c))
        {
            size_t end = i;
            while (end < text.size() && IsIdentChar(text[end]))
            {
                ++end;
            }
            tokens.push_back({i, end});
            i = end;
        }
        else if (std::isdigit(static_cast<unsigned char>(c)) ||
                 (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))))
        {
            // Letters join the number, so "0x1F" and "1.5f" are one token each. "1e-3" splits into
            // "1e", "-" and "3", which does not change the output because statements are cut from
            // the source by offset.
            size_t end = i;
            while (end < text.size() && (IsIdentChar(text[end]) || text[end] == '.'))
            {
                ++end;
            }
            tokens.push_back({i, end});
            i = end;
        }
        else
        {
            tokens.push_back({i, i + 1});
            ++i;
        }
    }
    return tokens;
}

// Register footprint of HLSL types: every constant starts a register, a column-major
// matrix takes one register per column, a row-major one per row, a structure the sum of
// its members.
class TypeSizes
{
public:
    // Registers one element of the type takes; 0 when the type is unknown.
    uint32_t Registers(const std::string& type, bool rowMajor) const
    {
        // Structures come first, so a user's type is matched on its whole name before the built-in
        // names are tried as prefixes.
        auto found = m_structs.find(type);
        if (found != m_structs.end())
        {
            return found->second;
        }
        static const char* const kBases[] = {"float",      "half",     "int",      "uint",
                                             "bool",       "double",   "dword",    "min16float",
                                             "min10float", "min16int", "min12int", "min16uint"};
        if (type == "vector")
        {
            return 1;
        }
        if (type == "matrix")
        {
            return 4;
        }
        for (const char* base : kBases)
        {
            size_t length = std::strlen(base);
            if (type.compare(0, length, base) != 0)
            {
                continue;
            }
            // What follows the base name must be a dimension. "float4" leaves "4" and takes 1
            // register; "float4x3" leaves "4x3" and takes 3 registers column-major or 4 row-major.
            // A name such as "floaty" leaves "y", matches nothing and ends in 0.
            std::string dims = type.substr(length);
            if (dims.empty() || (dims.size() == 1 && dims[0] >= '1' && dims[0] <= '4'))
            {
                return 1;
            }
            if (dims.size() == 3 && dims[1] == 'x' && dims[0] >= '1' && dims[0] <= '4' && dims[2] >= '1' &&
                dims[2] <= '4')
            {
                return uint32_t(rowMajor ? dims[0] - '0' : dims[2] - '0');
            }
        }
        return 0;
    }

    void AddStruct(const std::string& name, uint32_t registers) { m_structs[name] = registers; }

private:
    // Filled by FrontEnd::Struct as definitions are met, so a structure has to be defined ahead of
    // the globals and structures that use it.
    std::map<std::string, uint32_t> m_structs;
};

bool IsSamplerType(const std::string& type)
{
    return type == "sampler" || type == "sampler1D" || type == "sampler2D" || type == "sampler3D" ||
           type == "samplerCUBE" || type == "sampler_state" || type == "SamplerState";
}

bool IsTextureType(const std::string& type)
{
    std::string lower = type;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower == "texture" || lower == "texture1d" || lower == "texture2d" || lower == "texture3d" ||
           lower == "texturecube";
}

bool IsModifier(const std::string& word)
{
    static const char* const kModifiers[] = {"uniform",      "extern",          "shared",
                                             "volatile",     "const",           "row_major",
                                             "column_major", "nointerpolation", "precise"};
    for (const char* modifier : kModifiers)
    {
        if (word == modifier)
        {
            return true;
        }
    }
    return false;
}

// One global variable declaration, rebuilt with a register and without semantics,
// annotations or initialiser.
struct GlobalDecl
{
    std::string prefix; // modifiers and type as written
    std::string name;
    std::string arraySuffix;
    // Product of the array dimensions, 1 for a plain variable.
    uint32_t elements = 1;
    bool sampler = false;
    // The N of a register(cN) or register(sN) in the source, -1 when there is none.
    int explicitRegister = -1;
    uint32_t registers = 0; // per element
    // First register, in the sampler or the constant bank according to `sampler`. While it is -1,
    // Run prints the declaration without a register clause.
    int assigned = -1;
};

// Rewrites preprocessed HLSL in one forward pass. Statement cuts the tokens into items, Struct
// records sizes, Declaration collects the globals, and AssignRegisters places them once the whole
// text is known; Run then prints the items in source order. Items and globals accumulate, so one
// object serves one Run.
class FrontEnd
{
public:
    explicit FrontEnd(const std::string& text) : m_text(text), m_tokens(Tokenize(text)) {}

    std::string Run()
    {
        // Items are either text copied as written or a global declaration (index into m_globals).
        size_t i = 0;
        while (i < m_tokens.size())
        {
            i = Statement(i);
        }
        // Placement has to wait for the last statement, because a later global with an explicit
        // register may claim a slot that an earlier one would otherwise get.
        AssignRegisters();
        std::string out;
        for (const Item& item : m_items)
        {
            if (item.global < 0)
            {
                out += item.text;
                out += '\n';
                continue;
            }
            const GlobalDecl& decl = m_globals[size_t(item.global)];
            out += decl.prefix + " " + decl.name + decl.arraySuffix;
            if (decl.assigned >= 0)
            {
                out += decl.sampler ? " : register(s" : " : register(c";
                out += std::to_string(decl.assigned) + ")";
            }
            out += ";\n";
        }
        return out;
    }

private:
    struct Item
    {
        std::string text;
        int global = -1;
    };

    std::string Word(size_t index) const
    {
        if (index >= m_tokens.size())
        {
            // An index past the end reads as an empty word, so callers can look ahead, as with
            // Word(i + 1), without a bounds check of their own.
            return {};
        }
        return m_text.substr(m_tokens[index].begin, m_tokens[index].end - m_tokens[index].begin);
    }

    std::string Span(size_t first, size_t last) const // tokens first..last-1 as written
    {
        if (first >= last)
        {
            return {};
        }
        return m_text.substr(m_tokens[first].begin, m_tokens[last - 1].end - m_tokens[first].begin);
    }

    // Index just past the brace that closes the one at `open`.
    size_t SkipBraces(size_t open) const
    {
        // A brace inside a string does not count, since a string is a single token. If the block
        // is not closed, the result is the token count and the rest of the text belongs to the
        // block.
        int depth = 0;
        for (size_t i = open; i < m_tokens.size(); ++i)
        {
            std::string w = Word(i);
            if (w == "{")
            {
                ++depth;
            }
            else if (w == "}" && --depth == 0)
            {
                return i + 1;
            }
        }
        return m_tokens.size();
    }

    size_t SkipSemicolon(size_t i) const { return i < m_tokens.size() && Word(i) == ";" ? i + 1 : i; }

    size_t Statement(size_t first)
    {
        std::string head = Word(first);
        if (!head.empty() && head[0] == '#')
        {
            // A preprocessor line is an item of its own, so "#line" keeps its place ahead of the
            // statement it describes and stays on a separate line.
            m_items.push_back({head});
            return first + 1;
        }
        if (head == ";")
        {
            return first + 1;
        }
        // rfind with position 0 is a prefix test, so "technique10" matches as well. The skipped
        // tokens become no item and do not reach glslang.
        if (head.rfind("technique", 0) == 0 || head == "pass")
        {
            // Effect techniques and passes mean nothing to a single program.
            size_t i = first;
            while (i < m_tokens.size() && Word(i) != "{")
            {
                ++i;
            }
            return SkipSemicolon(SkipBraces(i));
        }
        // Find where the statement ends: a ';' outside brackets, or the block of a function,
        // structure or buffer (a '{' not after '=').
        int parens = 0;
        // Set just outside brackets. In "float f(float x = 1) { ... }" the "=" is a default
        // argument, and the "{" must still be taken as the function's body.
        bool assignment = false;
        size_t i = first;
        for (; i < m_tokens.size(); ++i)
        {
            std::string w = Word(i);
            if (w == "(" || w == "[")
            {
                ++parens;
            }
            else if (w == ")" || w == "]")
            {
                --parens;
            }
            else if (parens == 0 && w == "=")
            {
                assignment = true;
            }
            else if (parens == 0 && w == ";")
            {
                break;
            }
            else if (w == "{")
            {
                if (assignment)
                {
                    // The braces belong to an initialiser, as in "sampler s = sampler_state { ...
                    // };". Jumping over them keeps an inner ";" from ending the statement. The
                    // minus one makes up for the loop's ++i.
                    i = SkipBraces(i) - 1;
                    continue;
                }
                size_t end = SkipBraces(i);
                if (head == "struct")
                {
                    // The size is recorded before any later statement can use the type. For
                    // "struct Light { ... } key;" the item ends at the brace, and "key;" becomes
                    // the next statement, which Declaration copies as written.
                    Struct(first, i, end);
                    end = SkipSemicolon(end);
                }
                else if (end < m_tokens.size() && Word(end) == ";")
                {
                    ++end;
                }
                m_items.push_back({Span(first, end)});
                return end;
            }
        }
        // `i` is at the ";" or, when the text ends first, at the token count; std::min keeps the
        // result in range in the second case.
        size_t end = std::min(i + 1, m_tokens.size());
        Declaration(first, i);
        return end;
    }

    void Struct(size_t first, size_t open, size_t end)
    {
        // Just the form "struct Name {" is measured. Other forms get no entry in m_sizes, so
        // Registers answers 0 for them and their globals are left for glslang to place.
        if (open != first + 2)
        {
            return;
        }
        std::string name = Word(first + 1);
        uint32_t total = 0;
        // Members: type name[n]...; each starts a register.
        size_t i = open + 1;
        while (i + 1 < end)
        {
            size_t stop = i;
            while (stop < end && Word(stop) != ";")
            {
                ++stop;
            }
            bool rowMajor = false;
            size_t t = i;
            while (t < stop && IsModifier(Word(t)))
            {
                rowMajor = rowMajor || Word(t) == "row_major";
                ++t;
            }
            uint32_t size = m_sizes.Registers(Word(t), rowMajor);
            uint32_t count = 1;
            for (size_t k = t; k + 2 < stop; ++k)
            {
                if (Word(k) == "[")
                {
                    count *= uint32_t(std::max(1L, std::strtol(Word(k + 1).c_str(), nullptr, 0)));
                }
            }
            // A member of unknown type counts as one register. "float4x3 m; float2 uv[2];" gives 3
            // + 1 * 2 = 5.
            total += std::max(size, 1u) * count;
            i = stop + 1;
        }
        m_sizes.AddStruct(name, total);
    }

    void Declaration(size_t first, size_t end)
    {
        if (first >= end)
        {
            return;
        }
        size_t t = first;
        bool rowMajor = false;
        bool isStatic = false;
        while (t < end && (IsModifier(Word(t)) || Word(t) == "static" || Word(t) == "inline"))
        {
            isStatic = isStatic || Word(t) == "static";
            rowMajor = rowMajor || Word(t) == "row_major";
            ++t;
        }
        std::string type = Word(t);
        if (IsTextureType(type))
        {
            // Returning without an item removes the declaration from the output. Direct3D 9
            // programs read textures through sampler registers, not through texture objects.
            return;
        }
        size_t nameIndex = t + 1;
        if (Word(nameIndex) == "<")
        {
            // vector<float, 4> and matrix<float, 4, 4>: templated spelling.
            while (nameIndex < end && Word(nameIndex) != ">")
            {
                ++nameIndex;
            }
            ++nameIndex;
        }
        bool typed = nameIndex < end && IsIdentStart(Word(nameIndex)[0]);
        if (isStatic || !typed || Word(first) == "typedef" || Word(first) == "struct")
        {
            // A static global is the program's own value and not a constant set from outside, so
            // it keeps its initialiser and takes no register. Typedefs and statements that lack a
            // type followed by a name are copied too. The end + 1 takes in the ";".
            m_items.push_back({Span(first, std::min(end + 1, m_tokens.size()))});
            return;
        }
        GlobalDecl decl;
        decl.prefix = Span(first, nameIndex);
        decl.name = Word(nameIndex);
        decl.sampler = IsSamplerType(type);
        decl.registers = decl.sampler ? 1 : m_sizes.Registers(type, rowMajor);
        if (type == "sampler_state" || type == "SamplerState")
        {
            // Replaces the whole prefix, modifiers included, so that the global is declared as a
            // combined texture and sampler.
            decl.prefix = "sampler2D";
        }
        size_t i = nameIndex + 1;
        bool sized = true;
        // One turn per dimension: "[2][3]" gives 6 elements and keeps both brackets in the suffix.
        // A size that is not a plain positive number, such as "[N + 1]", clears `sized`, and the
        // global then goes unplaced.
        while (i + 2 < end + 1 && Word(i) == "[")
        {
            char* stop = nullptr;
            std::string count = Word(i + 1);
            long value = std::strtol(count.c_str(), &stop, 0);
            sized = sized && stop != nullptr && *stop == '\0' && value > 0 && Word(i + 2) == "]";
            decl.elements *= uint32_t(std::max(value, 1L));
            size_t close = i;
            while (close < end && Word(close) != "]")
            {
                ++close;
            }
            decl.arraySuffix += Span(i, close + 1);
            i = close + 1;
        }
        // Semantics, register bindings, annotations and initialisers follow; only an
        // explicit register is kept.
        for (; i < end; ++i)
        {
            if (Word(i) == "register" && Word(i + 1) == "(")
            {
                std::string reg = Word(i + 2);
                if (reg.size() > 1 && (reg[0] == 'c' || reg[0] == 's'))
                {
                    // "register(c12)" gives 12. Other register letters are ignored, and the global
                    // is then placed like one without a binding.
                    decl.explicitRegister = std::atoi(reg.c_str() + 1);
                }
            }
            else if (Word(i) == "=")
            {
                break;
            }
        }
        if (decl.registers == 0 || !sized)
        {
            decl.registers = 0; // not ours to place: glslang packs it where it likes
        }
        // The item stores the index that the declaration is about to take, so this line must stay
        // ahead of the push_back below. An index is used because m_globals may move its elements
        // as it grows.
        m_items.push_back({{}, int(m_globals.size())});
        m_globals.push_back(decl);
    }

    void AssignRegisters()
    {
        // Constants and samplers have separate banks, since c3 and s3 are different registers.
        std::vector<bool> usedConstants;
        std::vector<bool> usedSamplers;
        auto mark = [](std::vector<bool>& used, uint32_t first, uint32_t count)
        {
            if (used.size() < first + count)
            {
                used.resize(first + count, false);
            }
            std::fill(used.begin() + first, used.begin() + first + count, true);
        };
        auto fits = [](const std::vector<bool>& used, uint32_t first, uint32_t count)
        {
            // Registers beyond the end of `used` are free. That also ends the search below, which
            // at the latest succeeds just past the last register in use.
            for (uint32_t r = first; r < first + count && r < used.size(); ++r)
            {
                if (used[r])
                {
                    return false;
                }
            }
            return true;
        };
        // Explicit registers are marked first, wherever they stand in the source, so that the
        // second loop can fill in around them.
        for (GlobalDecl& decl : m_globals)
        {
            if (decl.explicitRegister >= 0 && decl.registers > 0)
            {
                decl.assigned = decl.explicitRegister;
                mark(decl.sampler ? usedSamplers : usedConstants, uint32_t(decl.assigned),
                     decl.registers * decl.elements);
            }
        }
        for (GlobalDecl& decl : m_globals)
        {
            if (decl.assigned >= 0 || decl.registers == 0)
            {
                continue;
            }
            std::vector<bool>& used = decl.sampler ? usedSamplers : usedConstants;
            uint32_t count = decl.registers * decl.elements;
            uint32_t first = 0;
            // Lowest gap that holds the whole variable, in declaration order. With "float4x4 a;
            // float4 b : register(c2); float4 d;", b holds c2, a needs four in a row and gets c3
            // to c6, and d then fits at c0.
            while (!fits(used, first, count))
            {
                ++first;
            }
            decl.assigned = int(first);
            mark(used, first, count);
        }
    }

    const std::string& m_text;
    std::vector<Token> m_tokens;
    std::vector<Item> m_items;
    std::vector<GlobalDecl> m_globals;
    TypeSizes m_sizes;
};

// glslang needs one initialisation per process before it is used. With call_once, threads that
// arrive together wait until the first has finished it.
void EnsureGlslang()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// Ends each log with a newline so that the next one does not run on from it. A null or empty log
// adds nothing, which keeps the messages empty for a quiet compile.
void AppendLog(std::string& messages, const char* text)
{
    if (text != nullptr && *text != '\0')
    {
        messages += text;
        if (messages.back() != '\n')
        {
            messages += '\n';
        }
    }
}

} // namespace

// Lets the back half add to gTimes, which is private to this file, under the same lock.
void AddSpirvCrossTime(double seconds)
{
    std::lock_guard<std::mutex> lock(gTimesLock);
    gTimes.spirvCross += seconds;
}

} // namespace hlsl_compiler

// The ranges must not overlap: colours take 3 and 4, texture coordinates 5 to 12, so TEXCOORD3
// gets 8. The index limits protect the neighbours; TEXCOORD8 would otherwise land on 13, the
// tangent's location. A usage without a case, such as Binormal, gets -1.
int GetHlslAttributeLocation(const HlslSemantic& semantic)
{
    // The fixed-function pipeline's locations, then the inputs only programs read.
    switch (semantic.usage)
    {
    case HlslUsage::Position:
    case HlslUsage::PositionT:
        return semantic.index == 0 ? 0 : -1;
    case HlslUsage::Normal:
        return semantic.index == 0 ? 1 : -1;
    case HlslUsage::PSize:
        return semantic.index == 0 ? 2 : -1;
    case HlslUsage::Color:
        return semantic.index < 2 ? 3 + int(semantic.index) : -1;
    case HlslUsage::TexCoord:
        return semantic.index < 8 ? 5 + int(semantic.index) : -1;
    case HlslUsage::Tangent:
        return semantic.index == 0 ? 13 : -1;
    case HlslUsage::BlendWeight:
        return semantic.index == 0 ? 14 : -1;
    case HlslUsage::BlendIndices:
        return semantic.index == 0 ? 15 : -1;
    default:
        return -1;
    }
}

HlslCompileTimes GetHlslCompileTimes()
{
    std::lock_guard<std::mutex> lock(hlsl_compiler::gTimesLock);
    return hlsl_compiler::gTimes;
}

bool CompileHlsl(const HlslCompileRequest& request, HlslCompileResult& result)
{
    using namespace hlsl_compiler;
    // Clears whatever an earlier compile left, so each early return below reports ok as false with
    // just its own messages.
    result = HlslCompileResult();
    const char* profile = request.profile != nullptr ? request.profile : "";
    HlslStage stage;
    // Just the first three characters choose the stage; the version after them has no effect on
    // the compile.
    if (std::strncmp(profile, "vs_", 3) == 0)
    {
        stage = HlslStage::Vertex;
    }
    else if (std::strncmp(profile, "ps_", 3) == 0)
    {
        stage = HlslStage::Pixel;
    }
    else
    {
        result.messages = std::string("unknown profile '") + profile + "'\n";
        return false;
    }
    if (request.source == nullptr || request.length == 0 || request.entryPoint == nullptr ||
        *request.entryPoint == '\0')
    {
        result.messages = "no source or no entry point\n";
        return false;
    }
    EnsureGlslang();
    EShLanguage language = stage == HlslStage::Vertex ? EShLangVertex : EShLangFragment;
    const EShMessages messages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl |
                                             EShMsgHlslDX9Compatible | EShMsgHlslLegalization);
    std::string preamble;
    for (const HlslMacro& macro : request.macros)
    {
        preamble += "#define " + macro.name + " " + macro.value + "\n";
    }
    // Direct3D 9's vertex output position is the rasteriser's position. A pixel program
    // that takes the vertex program's output structure names it too: it becomes the
    // fragment position rather than an input no vertex program writes.
    preamble += "#define POSITION SV_POSITION\n";
    // Shared by both passes so that they agree on language, entry point and target. glslang keeps
    // the pointers it is given, so the text, its length and the preamble must outlive the shader.
    // setEnvTargetHlslFunctionality1 makes the SPIR-V carry semantics as decorations, from which
    // the back half names the inputs and outputs.
    auto configure = [&](glslang::TShader& shader, const char* const* text, const int* length)
    {
        shader.setStringsWithLengths(text, length, 1);
        shader.setPreamble(preamble.c_str());
        shader.setEntryPoint(request.entryPoint);
        shader.setSourceEntryPoint(request.entryPoint);
        shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
        shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        shader.setEnvTargetHlslFunctionality1();
        shader.setHlslIoMapping(true);
        shader.setAutoMapLocations(true);
        shader.setAutoMapBindings(true);
    };

    // Front end: "$" names, macros and includes, then effect syntax and register placement.
    int64_t start = ReadPerformanceCounter();
    std::string renamed = RenameDollars(request.source, request.length);
    std::string preprocessed;
    {
        glslang::TShader shader(language);
        const char* text = renamed.c_str();
        int length = int(renamed.size());
        configure(shader, &text, &length);
        IncludeBridge includer(request.includes);
        // FrontEnd needs macros and includes expanded first, since either may supply a declaration
        // or part of one.
        if (!shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, messages, &preprocessed,
                               includer))
        {
            AppendLog(result.messages, shader.getInfoLog());
            return false;
        }
        AppendLog(result.messages, shader.getInfoLog());
    }
    std::string prepared = FrontEnd(preprocessed).Run();
    double frontEnd = SecondsSince(start);

    start = ReadPerformanceCounter();
    std::vector<uint32_t> spirv;
    bool compiled = false;
    {
        glslang::TShader shader(language);
        const char* text = prepared.c_str();
        int length = int(prepared.size());
        configure(shader, &text, &length);
        // Must follow configure, which has just set the macro preamble. The macros are already
        // expanded in this text, and defining them again would expand names a second time.
        shader.setPreamble("");
        glslang::TShader::ForbidIncluder noIncludes;
        if (shader.parse(GetDefaultResources(), 100, false, messages, noIncludes))
        {
            // Declared after the shader and so destroyed before it, as glslang requires of a
            // program that refers to a shader.
            glslang::TProgram program;
            program.addShader(&shader);
            bool linked = program.link(messages) && program.getIntermediate(language) != nullptr;
            if (linked && program.getIntermediate(language)->getNumEntryPoints() == 0)
            {
                // glslang only warns; the engine must see it fail to try the next entry point.
                result.messages += std::string("error: entry point '") + request.entryPoint + "' not found\n";
                linked = false;
            }
            if (linked)
            {
                spv::SpvBuildLogger logger;
                glslang::SpvOptions options;
                options.validate = false;
                glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger, &options);
                AppendLog(result.messages, logger.getAllMessages().c_str());
                compiled = !spirv.empty();
            }
            // The link log belongs to `program`, so it has to be copied inside this scope.
            AppendLog(result.messages, program.getInfoLog());
        }
        AppendLog(result.messages, shader.getInfoLog());
    }
    double glslangTime = SecondsSince(start);
    {
        // Reached by failed parses and links as well, so their time counts. A preprocessing
        // failure has returned earlier and adds nothing.
        std::lock_guard<std::mutex> lock(gTimesLock);
        gTimes.frontEnd += frontEnd;
        gTimes.glslang += glslangTime;
    }
    if (!compiled)
    {
        return false;
    }
    // The back half appends to the messages gathered so far, so warnings survive, and sets
    // result.ok itself.
    return TranslateSpirv(std::move(spirv), stage, request.pointSprite, result);
}

} // namespace platform
