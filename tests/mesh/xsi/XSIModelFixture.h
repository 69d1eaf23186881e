// Reading dotXSI text through the tokenizer in a test: the text goes into a file of the
// test's own temporary folder, and the format version and the animation-only switch are put
// back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestFiles.h"
#include "files/InputFile.h"
#include "mesh/xsi/XSIMesh.h"
#include "mesh/xsi/XSIScene.h"
#include "mesh/xsi/XSITokenizer.h"

class XSITextFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedVersion = gXSIVersion;
        m_savedAnimationOnly = gXSIAnimationOnly;
        ASSERT_TRUE(m_folder.Made());
    }
    void TearDown() override
    {
        m_tokens.reset();
        m_file.reset();
        gXSIVersion = m_savedVersion;
        gXSIAnimationOnly = m_savedAnimationOnly;
    }

    // A tokenizer over the text, valid until the next call.
    CXSITokenizer& Tokens(const std::string& text)
    {
        m_tokens.reset();
        m_file = std::make_unique<CInputFile>();
        const std::string path = m_folder.String() + "/text" + std::to_string(m_files++) + ".xsi";
        WriteFileBytes(path, text);
        EXPECT_TRUE(m_file->Open(path.c_str(), false));
        m_tokens = std::make_unique<CXSITokenizer>(*m_file);
        return *m_tokens;
    }

    // Reads the "SI_Model" templates of the text as top-level models of the root.
    void ReadModels(CXSIModel& root, const std::string& text)
    {
        CXSITokenizer& tokens = Tokens(text);
        while (tokens.ExpectToken("SI_Model"))
            root.ReadChild(tokens);
    }

    static std::string MatrixText(const Matrix& m)
    {
        std::string text = "{ ";
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                text += std::to_string(m.m[i][j]) + " ";
        return text + "}";
    }

    static void ExpectMatrixNear(const Matrix& a, const Matrix& b, float tolerance = 1e-5f)
    {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i << ", " << j;
    }

    std::string Folder() const { return m_folder.String(); }

private:
    TempFolder m_folder{"xsimodel"};
    std::unique_ptr<CInputFile> m_file;
    std::unique_ptr<CXSITokenizer> m_tokens;
    int32_t m_files = 0;
    int32_t m_savedVersion = 1;
    bool m_savedAnimationOnly = false;
};
