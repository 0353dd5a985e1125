// The launcher's own text checks follow GLib's rules of the same purpose,
// which the other programs use: compared here input by input.
#include "common/text.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "common/iso8601_date.h"

namespace {

// Two tests run over these samples. They are std::string, not C strings, so that the NUL sample
// keeps its 10 bytes (3 + 1 + 6). A plain literal would end after "NUL" and the case would be
// lost.
const std::string kSamples[] = {
    "",
    "plain ASCII",
    std::string("NUL\0inside", 10),
    "\xc3\xa9\xf0\x9f\x98\x80 accents and emoji",
    "\xff lone byte",
    "\xc0\xaf overlong slash",
    "\xe0\x80\xaf overlong three",
    "\xed\xa0\x80 surrogate",
    "\xf4\x90\x80\x80 above U+10FFFF",
    "\xe2\x82 truncated",
    "truncated at end \xe2\x82",
    "<b>markup</b> & 'quotes' \"double\"",
    "controls \x01\x08\x0b\x0c\x1f\x7f \xc2\x80\xc2\x84\xc2\x85\xc2\x86\xc2\x9f\xc2\xa0 tab\t nl\n",
};

}  // namespace

TEST(Text, ValidationAndRepairMatchGLib) {
  for (const std::string& sample : kSamples) {
    SCOPED_TRACE(sample);
    // With an explicit length GLib counts a NUL byte as invalid, so isValidUTF8 has to refuse the
    // NUL sample as well as the malformed ones.
    bool glibValid =
        g_utf8_validate_len(sample.data(), static_cast<gssize>(sample.size()), nullptr);
    EXPECT_EQ(common::text::isValidUTF8(sample), glibValid);
    gchar* repaired = g_utf8_make_valid(sample.data(), static_cast<gssize>(sample.size()));
    // Building a string from the bare pointer stops at the first NUL. Nothing is cut off here,
    // since g_utf8_make_valid puts U+FFFD in place of a NUL byte inside the given length.
    EXPECT_EQ(common::text::validUTF8(sample), std::string(repaired));
    g_free(repaired);
  }
}

TEST(Text, MarkupEscapingMatchesGLib) {
  for (const std::string& sample : kSamples) {
    SCOPED_TRACE(sample);
    // GLib's escaping walks the text character by character and expects valid UTF-8, so the
    // samples are repaired first. In the last sample, controls such as U+0001 become character
    // references, while U+0085, U+00A0, tab and newline pass through unchanged.
    std::string valid = common::text::validUTF8(sample);
    gchar* escaped = g_markup_escape_text(valid.data(), static_cast<gssize>(valid.size()));
    EXPECT_EQ(common::text::markupEscaped(valid), std::string(escaped));
    g_free(escaped);
  }
}

TEST(Text, PlainTextShownHasSpacesForControlsAndBidiControls) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "Work & Play \u00e9\u201c", "Work & Play \u00e9\u201c"},
      {"C0 controls", "a\nb\tc\x1b[31m\x07\x01\x1f", "a b c [31m   "},
      {"DEL and C1 controls", "a\x7f\u0080\u0085\u009b\u009f", "a     "},
      {"bidi embeddings and overrides", "\u202a\u202b\u202c\u202d\u202eevil", "     evil"},
      {"bidi isolates", "\u2066\u2067\u2068\u2069x", "    x"},
      {"neighbours kept", "\u00a0\u2029\u202f\u2065\u206a\u200e",
       "\u00a0\u2029\u202f\u2065\u206a\u200e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One space stands for one character, not for one byte: U+0080 takes two bytes in UTF-8, yet
    // the five characters after "a" in the DEL row become five spaces. The last row holds the code
    // points just outside the replaced ranges, such as U+202F after U+202E and U+2065 before
    // U+2066.
    EXPECT_EQ(common::text::plainTextShown(c.text), c.shown);
  }
}

TEST(Text, EqualIgnoringASCIICaseFoldsOnlyASCIILetters) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"com.Dulmex.ZEPHRANE", "COM.dulmex.zephrane", true},
      {"zed", "zee", false},
      {"zed", "zed2", false},
      {"@[\\]^", "`{|}~", false},       // around A-Z, 0x20 apart: no letters
      {"\xC3\x84", "\xC3\xA4", false},  // Ä and ä: beyond ASCII, compared as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    // The last two rows catch a fold that sets bit 0x20 on whole bytes: '@' (0x40) would turn into
    // '`' (0x60), and the second byte of Ä (0x84) into that of ä (0xA4).
    EXPECT_EQ(common::text::equalIgnoringASCIICase(c.a, c.b), c.equal);
  }
}

TEST(Text, LoweredASCIILowersOnlyASCIICapitals) {
  struct Case {
    const char* text;
    const char* lowered;
  } cases[] = {
      {"", ""},
      {"UTF-8", "utf-8"},
      {"@AZ[`az{", "@az[`az{"},          // the bytes around A-Z and a-z stay
      {"\xC3\x84rger", "\xC3\x84rger"},  // Ä: beyond ASCII, kept as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(common::text::loweredASCII(c.text), c.lowered);
  }
}

TEST(ISO8601Date, ReadsWhatPropertyListsWriteAsGLibDoes) {
  for (const char* text : {"2001-01-01T00:00:00Z", "1970-01-01T00:00:00Z", "0001-01-01T00:00:00Z",
                           "9999-12-31T23:59:59Z", "2000-02-29T12:34:56Z", "1900-02-29T00:00:00Z",
                           "2024-13-01T00:00:00Z", "2024-04-31T00:00:00Z", "2024-01-01T24:00:00Z",
                           "0000-01-01T00:00:00Z", "2024-01-01T00:00:00", "1582-10-10T01:02:03Z"}) {
    SCOPED_TRACE(text);
    // The null argument means no default time zone, so GLib refuses the text that lacks its final
    // Z.
    GDateTime* parsed = g_date_time_new_from_iso8601(text, nullptr);
    std::optional<int64_t> expected;
    // expected stays empty when GLib refuses the text, as for 29 February 1900, which was no leap
    // year. The start of 1970 gives 0, a present value that must not be confused with a refusal.
    if (parsed) expected = g_date_time_to_unix(parsed);
    if (parsed) g_date_time_unref(parsed);
    EXPECT_EQ(common::unixSecondsFromISO8601(text), expected);
  }
}
