#include "refresh/htmlsanitizer.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

std::string clean(const char* html) {
    return sanitizeHtml(QString::fromUtf8(html)).toStdString();
}

void expectCleaned(std::initializer_list<std::pair<const char*, const char*>> cases) {
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(clean(input), expected) << input;
}

TEST(SanitizeHtml, KeepsTextAndFormattingEscapedAndDecoded) {
    const char* formatted =
        "<p>Some <b>bold</b> and <a href=\"http://x.com/a?b=1&amp;c=2\" title=\"T\">a link</a>."
        "</p><ul><li>one</li></ul><table border=\"1\"><tbody><tr><td colspan=\"2\">x</td></tr>"
        "</tbody></table><font color=\"red\">f</font><ol start=\"3\"><li>x</li></ol>";
    expectCleaned({{"", ""},
                   {"3 > 2 \"quoted\"", "3 > 2 \"quoted\""},
                   {"Tom & Jerry 1 < 2", "Tom &amp; Jerry 1 &lt; 2"},
                   {"caf&eacute;&nbsp;&#8212; &bogus;", "café\u00A0— &amp;bogus;"},
                   {formatted, formatted},
                   {"<p color=\"red\" start=\"1\">p</p>", "<p>p</p>"},
                   {"<custom-tag><b>x</b></custom-tag><!-- c -->", "<b>x</b>"},
                   {"<b>bold", "<b>bold</b>"},
                   {"a<br/>b<hr />", "a<br>b<hr>"},
                   {"<a href='x' title='say \"hi\"'>q</a>",
                    "<a href=\"x\" title=\"say &quot;hi&quot;\">q</a>"}});
    EXPECT_EQ(escapeAttribute("a&b<c>d\"e'f").toStdString(), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
}

TEST(SanitizeHtml, RemovesCodeWithItsInsidesAndFramesAndFormsAroundTheirText) {
    expectCleaned(
        {{"a<script>alert('x')</script>b", "ab"},
         {"a<SCRIPT>alert(1)</SCRIPT>b", "ab"},
         {"a<style>body{display:none}</style>b", "ab"},
         {"<template><b>t</b></template><noscript>n</noscript><applet>a</applet>x", "x"},
         {"a<iframe src=\"http://evil/\">inner</iframe>b", "ainnerb"},
         {"<object data=\"x\"><embed src=\"y\">fallback</object>ok", "fallbackok"},
         {"<form action=\"/\"><input name=\"q\"><button>Go</button><textarea>T</textarea>"
          "<select><option>O</option></select></form>after",
          "GoTOafter"},
         {"<svg><circle/>s</svg><math>m</math><title>t</title><meta http-equiv=\"refresh\" content=\"0\">"
          "<link rel=\"stylesheet\" href=\"x\"><base href=\"http://evil/\">x",
          "x"},
         {"<p onclick=\"steal()\" style=\"color:red\" class=\"c\" id=\"i\">x</p>", "<p>x</p>"},
         {"<img src=\"a.png\" onerror=\"x()\" OnLoad=\"y()\" alt=\"A\">",
          "<img src=\"a.png\" alt=\"A\">"}});
    const std::string stray = clean("x</div></body></html>y");
    EXPECT_TRUE(stray.find("body") == std::string::npos && stray.front() == 'x' &&
                stray.find('y') != std::string::npos)
        << stray;
}

TEST(SanitizeHtml, DropsLinksOfOtherSchemesButKeepsWebMailAndRelativeOnes) {
    expectCleaned(
        {{"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
         {"<a href=\" JAVASCRIPT:alert(1)\">x</a>", "<a>x</a>"},
         {"<a href=\"java&#9;script:alert(1)\">x</a>", "<a>x</a>"},
         {"<a href=\"jav&#x61;script:alert(1)\">x</a>", "<a>x</a>"},
         {"<img src=\"data:image/png;base64,AAAA\">", "<img src=\"data:image/png;base64,AAAA\">"},
         {"<a href=\"data:image/png;base64,AAAA\">x</a>", "<a>x</a>"},
         {"<img src=\"data:text/html,<script>x</script>\">", "<img>"},
         {"<a href=\"mailto:a@b.c\">m</a>", "<a href=\"mailto:a@b.c\">m</a>"},
         {"<a href=\"/relative/path\">r</a>", "<a href=\"/relative/path\">r</a>"}});
    for (const char* url : {"http://e.com/", "HTTPS://e.com/x?y#z", "mailto:a@b.c", "page.html",
                            "#anchor", "//cdn.e.com/x", "path/with:colon", "?q=a:b"})
        EXPECT_EQ(safeUrl(QString::fromUtf8(url)).toStdString(), url);
    for (const char* url : {"javascript:alert(1)", "java\nscript:x", "\x01javascript:x",
                            "vbscript:x", "file:///etc/passwd", "ftp://x/", "C:\\x"})
        EXPECT_EQ(safeUrl(QString::fromUtf8(url)), QStringLiteral("#")) << url;
    // A mail link keeps its address only: no header field names an attachment.
    for (const char* url : {"mailto:a@b.c?subject=hi&attach=/home/u/.ssh/id_rsa", "mailto:a@b.c#x",
                            "MAILTO:a@b.c?body=x"})
        EXPECT_EQ(safeUrl(QString::fromUtf8(url)).toLower().toStdString(), "mailto:a@b.c") << url;
    EXPECT_EQ(clean("<a href=\"mailto:?to=x@y.z&amp;attach=/etc/passwd\">m</a>"),
              "<a href=\"mailto:\">m</a>");
}

// A feed address's user name and password never reach the page.
TEST(SanitizeHtml, ResolvesRelativeUrlsAgainstTheFeedAndCleansEachSrcsetCandidate) {
    const QUrl feed("http://reader:s3cret@news.example.com/feeds/main.xml");
    auto cleanAt = [&](const char* html) {
        return sanitizeHtml(QString::fromUtf8(html), feed).toStdString();
    };
    EXPECT_EQ(cleanAt("<img src=\"pic/a.png\"><a href=\"/story?id=1\">s</a><a href=\"#top\">t</a>"
                      "<a href=\"../up\">u</a>"),
              "<img src=\"http://news.example.com/feeds/pic/a.png\">"
              "<a href=\"http://news.example.com/story?id=1\">s</a><a href=\"#top\">t</a>"
              "<a href=\"http://news.example.com/up\">u</a>");
    EXPECT_EQ(cleanAt("<img src=\"//cdn.example.net/x.png\">"),
              "<img src=\"http://cdn.example.net/x.png\">");
    EXPECT_EQ(cleanAt("<picture><source srcset=\"a.webp 1x, javascript:x 2x,"
                      "data:image/gif;base64,R0 3x\" type=\"image/webp\" onerror=\"x()\">"
                      "<img src=\"a.png\" srcset=\"file:///etc/x 1x\"></picture>"
                      "<time datetime=\"2024-01-01\">New year</time>"),
              "<picture><source srcset=\"http://news.example.com/feeds/a.webp 1x, "
              "data:image/gif;base64,R0 3x\" type=\"image/webp\">"
              "<img src=\"http://news.example.com/feeds/a.png\"></picture>"
              "<time datetime=\"2024-01-01\">New year</time>");
    // A feed read from a file gives no base: relative URLs stay as they are.
    EXPECT_EQ(sanitizeHtml("<img src=\"a.png\">", QUrl::fromLocalFile("/tmp/f.xml")).toStdString(),
              "<img src=\"a.png\">");
    EXPECT_EQ(safeUrl("item?id=2", feed).toStdString(), "http://news.example.com/feeds/item?id=2");
    EXPECT_EQ(safeUrl("#", feed).toStdString(), "#");
}

TEST(SanitizeHtml, IsIdempotentAndRepairsMarkupAsItAlwaysDid) {
    auto idempotent = [](const QString& input) {
        const QString once = sanitizeHtml(input);
        EXPECT_EQ(sanitizeHtml(once).toStdString(), once.toStdString()) << input.toStdString();
    };
    for (const char* input :
         {"<p>a<div>b</div>c</p>", "<p><foo><div>x</div></foo></p>", "<ul> <li>a <li>b</ul> tail",
          "<table><tr><td>a</td></tr>text</table>", "text before</body>text after",
          "<pre>\n  code\n</pre>", "<a href=\"x\"><a href=\"y\">n</a></a>",
          "&amp;lt;script&amp;gt; &lt;b&gt;", "<p>para<p>para2", "<h1>one<h2>two</h2></h1>",
          "<font><table><tr><td>x</td></tr></table></font>"})
        idempotent(QString::fromUtf8(input));
    // What the HTML parser the page was built with made of these; ordinary feeds must keep
    // looking the same.
    expectCleaned({
        {R"(<P ALIGN='left'>Upper <I>case</I></P><BR/><img src='http://e/i.png' alt="a > b">)",
         R"(<p align="left">Upper <i>case</i></p><br><img src="http://e/i.png" alt="a &gt; b">)"},
        {"<p>unclosed <b>bold</p>", "<p>unclosed <b>bold</b></p>"},
        {"<p><div>x</div></p>", "<p></p><div>x</div>"},
        {"<b title=\"a\" title=\"b\">x</b>", "<b title=\"a\">x</b>"},
        {"<ul><li>a<li>b</li></li></ul>", "<ul><li>a</li><li>b</li></ul>"},
        {"<dl><dt>a<dd>b</dd></dt></dl>", "<dl><dt>a</dt><dd>b</dd></dl>"},
        {"<table><tr><td>a<td>b</td></td></tr></table>",
         "<table><tr><td>a</td><td>b</td></tr></table>"},
        {"<td>a<tr>b</tr></td>", "<td>a</td><tr>b</tr>"},
        {"<b><p>x</p></b>", "<b></b><p>x</p>"},
        {R"(<a href="x"><table><tr><td>t</td></tr></table></a>)",
         R"(<a href="x"></a><table><tr><td>t</td></tr></table>)"},
        {"<b><i>overlap</b></i>", "<b><i>overlap</i></b>"},
        {"<i><table><tr><td>a</i>b</td></tr></table>",
         "<i><table><tr><td>ab</td></tr></table></i>"},
        {"x</b y>z</ b>", "xz b&gt;"},
        {"<style>s</style><p>a<!--c--!>b<?pi x?>c<!DOCTYPE html></p>d", "<p>abc&lt;/p&gt;d</p>"},
        {"&#x41;&#66&#0;&#xD800;&amp&lt;", "AB&amp;amp&lt;"},
        {"<img src=a.png/><embed src=x>e</b>f", "<img src=\"a.png/\">ef"},
        {"<div/>a<br/>b<p/>c", "<div></div>a<br>b<p></p>c"},
        {R"(<a title="&#0;x" href="&quot;q">t</a>)", R"(<a title="" href="&quot;q">t</a>)"},
        {"<style>a<body>b</x>c", ""},
        {"<style><body>b</x>c", "bc"},
        {"x</body></html>y", "x<p>y</p>"},
    });
    EXPECT_EQ(sanitizeHtml(QString::fromUtf8("a\0b<i>c", 7)).toStdString(), "a b<i>c</i>");
}

// The inputs that once took minutes: nesting without end, end tags that close nothing.
TEST(SanitizeHtml, CapsNestingAndReadsStrayEndTagsWithoutSearching) {
    auto repeated = [](const char* piece, int times) {
        QString text;
        for (int i = 0; i < times; ++i)
            text += QLatin1String(piece);
        return text;
    };
    // 256 open elements at most, html and body among them.
    const QString divs = sanitizeHtml(repeated("<div>", 5000) + "x");
    EXPECT_EQ(divs.toStdString(),
              (repeated("<div>", 254) + "x" + repeated("</div>", 254)).toStdString());
    const QString stray = sanitizeHtml(repeated("<b>", 3000) + "y" + repeated("</i>", 3000));
    EXPECT_EQ(stray.toStdString(),
              (repeated("<b>", 254) + "y" + repeated("</b>", 254)).toStdString());
    // Elements that close at once do not count; text beyond the limit stays.
    EXPECT_EQ(sanitizeHtml(repeated("<span>", 300) + "<br>z").toStdString(),
              (repeated("<span>", 254) + "<br>z" + repeated("</span>", 254)).toStdString());
    // A stray end tag does not reach past a table cell, whatever lies between.
    EXPECT_EQ(sanitizeHtml("<em><td>" + repeated("<u>", 100) + "a</em>b").toStdString(),
              ("<em><td>" + repeated("<u>", 100) + "ab" + repeated("</u>", 100) + "</td></em>")
                  .toStdString());
}

TEST(SanitizeHtml, KeepsTheTailOfAHugeFragmentAsText) {
    const QString piece = QStringLiteral("<b>x&amp;</b>");
    QString huge;
    while (huge.size() <= 4 * 1024 * 1024 + 1000)
        huge += piece;
    huge += QStringLiteral("<x-tag>"); // an unwrapped tag: the result is read twice
    const QString cleaned = sanitizeHtml(huge);
    EXPECT_TRUE(cleaned.startsWith(QStringLiteral("<b>x&amp;</b><b>x&amp;</b>")));
    EXPECT_TRUE(cleaned.endsWith(QStringLiteral("&lt;b&gt;x&amp;&lt;/b&gt;&lt;x-tag&gt;")))
        << cleaned.right(60).toStdString();
    EXPECT_EQ(sanitizeHtml(cleaned.right(1000)).toStdString(), cleaned.right(1000).toStdString());
}

} // namespace
} // namespace quorvel
