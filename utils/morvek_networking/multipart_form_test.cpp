#include "utils/morvek_networking/include/morvek_networking/multipart_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Morvek {
namespace {

std::string bytesOf(Buffer& b) {
    const size_t n = b.getLength();
    if (n == 0) return {};
    return std::string(static_cast<const char*>(b.pullup(SIZE_MAX)), n);
}

Buffer bufferOf(const std::string& s) {
    Buffer b;
    b.append(s.data(), s.size());
    return b;
}

TEST(MultipartContentType, FindsTheBoundaryParameter) {
    struct Case {
        const char* contentType;
        MultipartContentType result;
        const char* boundary;
    };
    const Case cases[] = {
        {"multipart/form-data; boundary=abc", MultipartContentType::kMultipart, "abc"},
        {"multipart/form-data;charset=utf-8; boundary=xyz", MultipartContentType::kMultipart, "xyz"},
        {"multipart/form-data; boundary=\"q b\"", MultipartContentType::kMultipart, "q b"},
        {"multipart/form-data; boundary=abc  ; charset=x", MultipartContentType::kMultipart, "abc"},
        {"multipart/form-data; x=\"a;boundary=no\"; boundary=yes", MultipartContentType::kMultipart, "yes"},
        {"multipart/form-data; boundary=\"abc", MultipartContentType::kMalformed, nullptr},
        {"multipart/form-data; boundary=", MultipartContentType::kMalformed, nullptr},
        {"multipart/form-data; charset=utf-8", MultipartContentType::kMalformed, nullptr},
        {"multipart/form-data; Boundary=abc", MultipartContentType::kMalformed, nullptr},
        {"multipart/form-data", MultipartContentType::kNotMultipart, nullptr},
        {"Multipart/Form-Data; boundary=abc", MultipartContentType::kNotMultipart, nullptr},
        {"text/plain", MultipartContentType::kNotMultipart, nullptr},
        {nullptr, MultipartContentType::kNotMultipart, nullptr},
    };
    for (const Case& c : cases) {
        TsUtils::CharString boundary;
        const char* what = c.contentType ? c.contentType : "(null)";
        EXPECT_EQ(parseMultipartContentType(c.contentType, boundary), c.result) << what;
        if (c.boundary) {
            EXPECT_STREQ(boundary.c_str(), c.boundary) << what;
        }
    }
}

TEST(MultipartFormRequest, AComposedBodyFramesEachPartWithTheBoundary) {
    MultipartFormRequest form;
    form.setBoundary("BND");
    Headers h;
    h.set("Content-Disposition", "form-data; name=\"a\"");
    Buffer data = bufferOf("hello");
    form.appendPart(&h, data);
    EXPECT_TRUE(data.isEmpty());
    form.appendPart(nullptr, "xy", 2);

    Buffer body;
    TsUtils::CharString contentType;
    form.getRequestBody(body, &contentType);
    EXPECT_STREQ(contentType.c_str(), "multipart/form-data; boundary=BND");
    EXPECT_EQ(bytesOf(body),
              "\r\n--BND\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nhello"
              "\r\n--BND\r\n\r\nxy\r\n--BND--\r\n");
    // The parts were moved out: a second body has the delimiters only.
    form.getRequestBody(body, nullptr);
    EXPECT_EQ(bytesOf(body), "\r\n--BND\r\n\r\n--BND\r\n\r\n--BND--\r\n");
}

TEST(MultipartFormRequest, AGeneratedBoundaryAvoidsTheContentAndIsKept) {
    MultipartFormRequest first;
    first.appendPart(nullptr, "x", 1);
    Buffer body;
    first.getRequestBody(body, nullptr);
    const std::string generated = first.boundary();
    ASSERT_GT(generated.size(), 6u);
    EXPECT_EQ(generated.compare(0, 5, "----C"), 0);
    EXPECT_EQ(generated.back(), 'N');
    EXPECT_EQ(bytesOf(body).compare(0, 4 + generated.size() + 2, "\r\n--" + generated + "\r\n"), 0);

    // The same candidate inside a part, the preamble or the epilogue makes the next one win.
    for (int where = 0; where < 3; ++where) {
        MultipartFormRequest form;
        const std::string text = "a" + generated + "b";
        if (where == 0) form.appendPart(nullptr, text.data(), static_cast<unsigned>(text.size()));
        if (where == 1) form.preamble = text.c_str();
        if (where == 2) form.epilogue = text.c_str();
        if (where != 0) form.appendPart(nullptr, "x", 1);
        form.getRequestBody(body, nullptr);
        EXPECT_NE(std::string(form.boundary()), generated) << where;
        EXPECT_EQ(bytesOf(body).find(std::string("--") + form.boundary() + "\r\n"),
                  where == 1 ? text.size() + 2 : 2u)
            << where;
        const std::string kept = form.boundary();
        form.getRequestBody(body, nullptr);
        EXPECT_EQ(kept, form.boundary());
    }
}

TEST(MultipartForm, ParsesWhatTheRequestComposed) {
    MultipartFormRequest request;
    request.preamble = "pre";
    request.epilogue = "tail bytes";
    Headers h;
    h.set("Content-Disposition", "form-data; name=\"f\"");
    h.set("X-Quoted", "\"q\"");
    request.appendPart(&h, "one\r\ntwo", 8);
    request.appendPart(nullptr, nullptr, 0);
    Buffer body;
    TsUtils::CharString contentType;
    request.getRequestBody(body, &contentType);

    TsUtils::CharString boundary;
    ASSERT_EQ(parseMultipartContentType(contentType.c_str(), boundary), MultipartContentType::kMultipart);
    // The preamble is not a line of its own until it ends in CRLF: prefix one.
    Buffer wire = bufferOf("line1\r\nline2" + bytesOf(body));
    MultipartForm form;
    ASSERT_TRUE(form.parse(wire, boundary.c_str()));
    EXPECT_TRUE(wire.isEmpty());
    EXPECT_STREQ(form.preamble.c_str(), "line1\nline2pre");
    EXPECT_STREQ(form.epilogue.c_str(), "tail bytes");
    const MultipartForm::Item* item = form.firstItem;
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->headers.find("content-disposition").value(), "form-data; name=\"f\"");
    EXPECT_STREQ(item->headers.find("x-quoted").value(), "q");
    ASSERT_EQ(item->dataLength, 8);
    EXPECT_EQ(std::memcmp(form.getDataBytes(item), "one\r\ntwo", 8), 0);
    item = item->next;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->dataLength, 0);
    EXPECT_EQ(form.getDataBytes(item), nullptr);
    EXPECT_EQ(item->next, nullptr);
    EXPECT_EQ(form.getDataBytes(nullptr), nullptr);
}

TEST(MultipartForm, MalformedBodiesFail) {
    struct Case {
        const char* what;
        const char* body;
    };
    const Case cases[] = {
        {"no delimiter at all", "just text\r\n"},
        {"no closing delimiter", "--B\r\nA: b\r\n\r\ndata"},
        {"delimiter line with a trailing space", "--B \r\nA: b\r\n\r\ndata\r\n--B--\r\n"},
        {"header line without a colon", "--B\r\nNoColon\r\n\r\ndata\r\n--B--\r\n"},
        {"header line starting with a colon", "--B\r\n: v\r\n\r\ndata\r\n--B--\r\n"},
        {"headers that never end", "--B\r\nA: b\r\n"},
        {"delimiter followed by junk", "--B\r\n\r\ndata\r\n--Bxx\r\n--B--\r\n"},
        {"closing delimiter without its line end", "--B\r\n\r\ndata\r\n--B--"},
        {"no preamble line end", "--B"},
    };
    for (const Case& c : cases) {
        Buffer body = bufferOf(c.body);
        MultipartForm form;
        EXPECT_FALSE(form.parse(body, "B")) << c.what;
    }
    std::string withZero("--B\r\nA: b\0c\r\n\r\nd\r\n--B--\r\n", 25);
    Buffer body = bufferOf(withZero);
    MultipartForm form;
    EXPECT_FALSE(form.parse(body, "B"));
}

TEST(MultipartForm, HeaderValuesSkipBlanksAndMayBeEmpty) {
    Buffer body = bufferOf("--B\r\nA:\t  x y\r\nEmpty:\r\n\r\n\r\n--B--\r\n");
    MultipartForm form;
    ASSERT_TRUE(form.parse(body, "B"));
    ASSERT_NE(form.firstItem, nullptr);
    EXPECT_STREQ(form.firstItem->headers.find("a").value(), "x y");
    EXPECT_FALSE(form.firstItem->headers.find("empty").atEnd());
    EXPECT_EQ(form.firstItem->dataLength, 0);
    EXPECT_TRUE(form.epilogue.empty());
}

}  // namespace
}  // namespace Morvek
