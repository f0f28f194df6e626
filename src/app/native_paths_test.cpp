#include "src/app/native_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrix {
namespace {

TEST(NativePaths, EveryByteSequenceComesBackUnchanged) {
    std::vector<QByteArray> samples = {
        "plain/ascii.png",
        "caf\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x8e\xa5.png",  // two, three and four bytes
        "a\xffz.png",                                     // a byte no sequence starts with
        "\xc3",                                           // a sequence cut short
        "\xc0\xaf",                                       // an overlong '/'
        "\xed\xa0\x80",                                   // a surrogate written as UTF-8
        "\xf4\x90\x80\x80",                               // above U+10FFFF
        "\xe2\x82",                                       // three bytes cut short
    };
    QByteArray every;
    for (int b = 1; b < 256; ++b) every.append(char(b));
    samples.push_back(every);
    for (const QByteArray& bytes : samples)
        EXPECT_EQ(pathToBytes(pathFromBytes(bytes)), bytes) << bytes.toHex().constData();
}

TEST(NativePaths, UTF8ReadsAsItsCharactersAndOtherBytesAsEscapes) {
    const QByteArray utf8 = "caf\xc3\xa9 \xf0\x9f\x8e\xa5";
    EXPECT_EQ(pathFromBytes(utf8), QString::fromUtf8(utf8));
    EXPECT_EQ(pathToBytes(QString::fromUtf8(utf8)), utf8);
    const QString escaped = pathFromBytes(QByteArray("a\xff"));
    ASSERT_EQ(escaped.size(), 2);
    EXPECT_EQ(escaped[1].unicode(), 0xDCFF);
    // A lone surrogate that no byte gave is no byte either.
    EXPECT_EQ(pathToBytes(QString(QChar(0xD800))), "?");
}

TEST(NativePaths, FoldersOfPaths) {
    EXPECT_EQ(folderOfPath("/a/b.png"), "/a");
    EXPECT_EQ(folderOfPath("/b.png"), "/");
    EXPECT_EQ(folderOfPath("b.png"), ".");
    EXPECT_EQ(systemErrorText(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace kestrix
