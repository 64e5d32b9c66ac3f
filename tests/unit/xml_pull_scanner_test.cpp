// The XML pull scanner: what it hands out for the texts phones really send,
// including the ones a conforming parser would refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "obex/obex_packet.h"
#include "obex/xml_pull_scanner.h"

namespace {

// std::string carries its own length, so embedded NULs are copied too.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Every part as one short token: "S:name[a=v,b=w]" start tag, "E:" empty-element
// tag, "/name" end tag, "T:" text, "C:" CDATA, "!:" comment, "?:target=rest"
// instruction, "D:keyword=rest" declaration; "|cut" when the text ended in markup.
std::string Render(const std::string& text, bool normalize = true) {
    // Reads parts until Scan returns false. Afterwards the part kind must be None and a further
    // Scan must still fail. The cut marker is added only once scanning has ended.
    TXmlPullScanner scanner;
    scanner.LoadFromBuffer(Bytes(text));
    scanner.StartScan(normalize);
    std::string out;
    while (scanner.Scan()) {
        if (!out.empty()) out += ' ';
        const std::string name = Utf16ToUtf8(scanner.Name());
        const std::string content = Utf16ToUtf8(scanner.Content());
        switch (scanner.PartKind()) {
        case TXmlPartKind::StartTag:
        case TXmlPartKind::EmptyTag: {
            out += scanner.PartKind() == TXmlPartKind::StartTag ? "S:" : "E:";
            out += name;
            if (scanner.AttributeCount() > 0) {
                out += '[';
                for (size_t i = 0; i < scanner.AttributeCount(); ++i) {
                    if (i) out += ',';
                    out += Utf16ToUtf8(scanner.Attribute(i).name) + "=" +
                           Utf16ToUtf8(scanner.Attribute(i).value);
                }
                out += ']';
            }
            break;
        }
        case TXmlPartKind::EndTag: out += "/" + name; break;
        case TXmlPartKind::Content: out += "T:" + content; break;
        case TXmlPartKind::CData: out += "C:" + content; break;
        case TXmlPartKind::Comment: out += "!:" + content; break;
        case TXmlPartKind::ProcessingInstruction: out += "?:" + name + "=" + content; break;
        case TXmlPartKind::DocType: out += "D:" + name + "=" + content; break;
        case TXmlPartKind::None: out += "NONE"; break;
        }
    }
    EXPECT_EQ(TXmlPartKind::None, scanner.PartKind());
    EXPECT_FALSE(scanner.Scan()) << "the end stays the end";
    if (scanner.CutShort()) out += "|cut";
    return out;
}

// text is a std::string so a case can hold NULs through the two-argument constructor; expected is
// what Render must return.
struct TCase {
    const char* name;
    std::string text;
    const char* expected;
};

TEST(XmlPullScanner, PartsOfDocuments) {
    // With normalisation, whitespace-only text between tags is dropped and other text is trimmed
    // at both ends but keeps inner runs ("hi  there"). Bytes after the root's close end the scan
    // without marking it cut. The byte order mark is skipped. In values, a tab becomes one space
    // and CR LF becomes two. Started markup that never ends marks the scan cut, but a lone '<' at
    // the end is handed out as text.
    const TCase cases[] = {
        {"empty text", "", ""},
        {"tags, attributes and text",
         "<?xml version=\"1.0\"?>\n<a x=\"1\" y='two'>\n  <b/>\n  hi  there \n</a >",
         "?:xml=version=\"1.0\" S:a[x=1,y=two] E:b T:hi  there /a"},
        {"no space before the system id (old Nokia)",
         "<!DOCTYPE folder-listing SYSTEM\"obex-folder-listing.dtd\"><folder-listing/>",
         "D:DOCTYPE=folder-listing SYSTEM\"obex-folder-listing.dtd\" E:folder-listing"},
        {"internal subset holding '>'", "<!DOCTYPE a [<!ENTITY x \"y\">]><a/>",
         "D:DOCTYPE=a [<!ENTITY x \"y\">] E:a"},
        {"two NULs after the closing tag", std::string("<a></a>\0\0<b/>", 13), "S:a /a"},
        {"byte order mark", "\xEF\xBB\xBF<a/>", "E:a"},
        {"comment and CDATA kept as they are", "<a><!-- <x> --><![CDATA[<y>&amp;]]></a>",
         "S:a !: <x>  C:<y>&amp; /a"},
        {"unquoted, valueless and run-together attributes", "<a b=1 c d=\"2\"e='3' f=4/>",
         "E:a[b=1,c=,d=2,e=3,f=4]"},
        {"line breaks in values read as spaces", "<a n=\"x\ty\r\nz\"/>", "E:a[n=x y  z]"},
        {"a '<' that starts no markup is text", "<a>1 < 2 <= 3</a>", "S:a T:1 < 2 <= 3 /a"},
        {"a raw '&' is kept", "<a n=\"Tom & Jerry\">R&B</a>", "S:a[n=Tom & Jerry] T:R&B /a"},
        {"non-UTF-8 bytes", "<a n=\"\xFF\"/>", "E:a[n=\xEF\xBF\xBD]"},
        {"UTF-8 names", "<a n=\"\xC3\xA9t\xC3\xA9\"/>", "E:a[n=\xC3\xA9t\xC3\xA9]"},
        // Unterminated documents keep everything up to the part that was cut.
        {"no closing tags", "<a><b n=\"1\"/>text", "S:a E:b[n=1] T:text"},
        {"cut inside a value", "<a><b n=\"1\"/><c n=\"hal", "S:a E:b[n=1]|cut"},
        {"cut inside a tag name", "<a><b/><fi", "S:a E:b|cut"},
        {"cut after '='", "<a><b/><c n=", "S:a E:b|cut"},
        {"cut inside an end tag", "<a></a", "S:a|cut"},
        {"cut inside a comment", "<a/><!-- x", "E:a|cut"},
        {"cut inside CDATA", "<a/><![CDATA[x", "E:a|cut"},
        {"cut inside a declaration", "<!DOCTYPE a \"x>", "|cut"},
        {"cut inside an instruction", "<?xml", "|cut"},
        {"lone '<' at the end", "<a/><", "E:a T:<"},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.expected, Render(c.text)) << c.name;
}

// References are decoded in both text and attribute values. Anything that does not read as a
// complete reference stays literal. A reference to an impossible character becomes U+FFFD, and a
// tab written as a reference stays a tab under normalisation.
TEST(XmlPullScanner, DecodesReferences) {
    const TCase cases[] = {
        {"the five named entities", "<a n=\"&lt;&gt;&amp;&quot;&apos;\"/>", "E:a[n=<>&\"']"},
        {"decimal and hex", "<a>&#65;&#x42;&#X43;&#x00e9;&#128512;</a>",
         "S:a T:ABC\xC3\xA9\xF0\x9F\x98\x80 /a"},
        {"a reference to a tab is not normalised", "<a n=\"x&#9;y\"/>", "E:a[n=x\ty]"},
        // Kept literally: what does not read as a reference.
        {"unknown name", "<a>&nbsp;&AMP;</a>", "S:a T:&nbsp;&AMP; /a"},
        {"no digits or bad digits", "<a>&#;&#x;&#12a;&#xG1;</a>", "S:a T:&#;&#x;&#12a;&#xG1; /a"},
        {"no semicolon", "<a>&amp &#65</a>", "S:a T:&amp &#65 /a"},
        {"too long to be a reference", "<a>&#0000000000000000065;</a>",
         "S:a T:&#0000000000000000065; /a"},
        // Characters that cannot exist become U+FFFD.
        {"NUL, surrogate, past U+10FFFF, huge",
         "<a>&#0;&#xD800;&#x110000;&#99999999999;</a>",
         "S:a T:\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD /a"},
    };
    for (const TCase& c : cases) EXPECT_EQ(c.expected, Render(c.text)) << c.name;
}

TEST(XmlPullScanner, NormalisationOffKeepsWhitespace) {
    // With normalisation off, whitespace-only text and surrounding spaces are kept, and a literal
    // tab in a value stays a tab.
    EXPECT_EQ("S:a T:\n   E:b T: x  /a", Render("<a>\n  <b/> x </a>", false));
    EXPECT_EQ("E:a[n=x\ty]", Render("<a n=\"x\ty\"/>", false));
}

TEST(XmlPullScanner, AttributeLookUpIgnoresCase) {
    // Scan works right after LoadFromBuffer without StartScan. FindAttribute matches names without
    // regard to case, returns the first match's value or nullptr, and needs the whole name.
    TXmlPullScanner scanner;
    scanner.LoadFromBuffer(Bytes("<file NAME=\"a\" Size=\"1\" size=\"2\"/>"));
    ASSERT_TRUE(scanner.Scan());
    ASSERT_NE(nullptr, scanner.FindAttribute(u"name"));
    EXPECT_EQ(u"a", *scanner.FindAttribute(u"name"));
    EXPECT_EQ(u"1", *scanner.FindAttribute(u"SIZE")) << "the first of two wins";
    EXPECT_EQ(nullptr, scanner.FindAttribute(u"nam"));
    EXPECT_EQ(u"NAME", scanner.Attribute(0).name) << "names keep their case";
}

TEST(XmlPullScanner, StartScanRewinds) {
    // StartScan returns to the first part and clears CutShort, so both passes look alike. CutShort
    // turns true only once the Scan that meets the cut returns false.
    TXmlPullScanner scanner;
    scanner.LoadFromBuffer(Bytes("<a/><b"));
    for (int pass = 0; pass < 2; ++pass) {
        scanner.StartScan(true);
        ASSERT_TRUE(scanner.Scan());
        EXPECT_EQ(u"a", scanner.Name());
        EXPECT_FALSE(scanner.CutShort());
        EXPECT_FALSE(scanner.Scan());
        EXPECT_TRUE(scanner.CutShort());
    }
}

}  // namespace
