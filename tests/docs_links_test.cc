// The relative links of the README and of the documents under docs/: each
// names a file or folder of the tree, and each #anchor a heading of the
// Markdown file it points into (as GitHub spells heading anchors).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One link as linksIn found it. The line counts from 1, and the target stays as written, with its
// percent escapes and "#anchor", so that a report quotes what the maintainer will search for.
struct Link {
  int line = 0;
  std::string target;
};

// At most three spaces may stand before a fence, as four make an indented code block. The function
// does not tell an opening fence from a closing one; proseLines keeps that state.
bool startsFence(std::string_view line) {
  size_t indent = line.find_first_not_of(' ');
  if (indent == std::string_view::npos || indent > 3) return false;
  line.remove_prefix(indent);
  return line.starts_with("```") || line.starts_with("~~~");
}

// A '\r' counts as blank because std::getline leaves it on the lines of a file with CRLF ends.
bool isBlank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// The lines of `text` that are prose, with their numbers: fenced and
// indented code blocks left out, and code spans blanked where `blankSpans`.
std::vector<std::pair<int, std::string>> proseLines(std::string_view text, bool blankSpans) {
  std::vector<std::pair<int, std::string>> prose;
  std::istringstream in{std::string(text)};
  std::string line;
  bool fenced = false;
  // Starts true because an indented first line has no paragraph above it to continue, so it is
  // code.
  bool afterBlankOrCode = true;
  for (int number = 1; std::getline(in, line); ++number) {
    // Fence lines are skipped before anything else looks at them. The loop still counts them and
    // the lines between them, so the numbers remain those of the file.
    if (startsFence(line)) {
      fenced = !fenced;
      continue;
    }
    if (fenced) continue;
    bool indentedCode =
        afterBlankOrCode && (line.starts_with("    ") || line.starts_with("\t")) && !isBlank(line);
    // An indented line is code only after a blank line or other code. After "text", the line "
    // [b](x.md)" continues the paragraph and its link is checked; after an empty line it is code,
    // and so is an indented line that follows it.
    afterBlankOrCode = isBlank(line) || indentedCode;
    if (indentedCode) continue;
    // anchorsIn takes this way out, since the text of a code span is part of a heading's anchor:
    // "The `_linux` suffix" must keep its "_linux".
    if (!blankSpans) {
      prose.emplace_back(number, line);
      continue;
    }
    // A code span is a run of backquotes up to the next run of the same length.
    for (size_t at = line.find('`'); at != std::string::npos; at = line.find('`', at)) {
      size_t run = line.find_first_not_of('`', at);
      // The backquotes run to the end of the line, so nothing after them can close a span.
      if (run == std::string::npos) break;
      std::string fence = line.substr(at, run - at);
      size_t close = line.find(fence, run);
      if (close == std::string::npos) break;
      // The span is overwritten with as many spaces as it had characters, so later positions in
      // the line stay valid. For "`[a](gone.md)`", at is 0 and close is 13, which gives 14 spaces
      // and leaves no "](" for linksIn to find.
      line.replace(at, close + fence.size() - at, close + fence.size() - at, ' ');
      at = close + fence.size();
    }
    prose.emplace_back(number, line);
  }
  return prose;
}

// The destination of an inline link whose "(" is at `open`: up to the ")"
// that closes it, without a title.
std::string destinationAt(const std::string& line, size_t open) {
  size_t at = open + 1;
  while (at < line.size() && line[at] == ' ') ++at;
  // The angle-bracket form may hold spaces, so it is read up to '>' and not to the first space.
  // Without a '>' the result is empty, which brokenLinks reports as an empty link.
  if (at < line.size() && line[at] == '<') {
    size_t close = line.find('>', at);
    return close == std::string::npos ? "" : line.substr(at + 1, close - at - 1);
  }
  int depth = 0;
  size_t end = at;
  for (; end < line.size(); ++end) {
    char c = line[end];
    // A space ends the destination, which keeps a title such as "Title" in quotes out of it.
    if (c == ' ') break;
    if (c == '(') ++depth;
    // The depth is compared before it is lowered, and lowered only on ')'. In "(a_(b).md)" the
    // inner '(' makes it 1, the first ')' finds 1 and goes on, and the second finds 0 and stops,
    // giving "a_(b).md".
    if (c == ')' && depth-- == 0) break;
  }
  return line.substr(at, end - at);
}

/// Every link destination of `markdown`: inline links and images, and
/// reference definitions, outside code.
std::vector<Link> linksIn(std::string_view markdown) {
  std::vector<Link> links;
  for (const auto& [number, line] : proseLines(markdown, true)) {
    size_t indent = line.find_first_not_of(' ');
    if (indent != std::string::npos && indent <= 3 && line[indent] == '[') {
      size_t close = line.find("]:", indent);
      // The first ']' of the line must be the one before the ':'. Otherwise a line like "[a](b.md)
      // [c]: d" would be taken for a definition and its inline link missed.
      if (close != std::string::npos && line.find(']', indent) == close) {
        std::istringstream rest(line.substr(close + 2));
        std::string target;
        // Extraction skips leading whitespace and stops at the next, so a title or a trailing '\r'
        // is not read into the target. With nothing after the colon the target stays empty and is
        // reported later.
        rest >> target;
        if (target.size() > 1 && target.front() == '<' && target.back() == '>') {
          target = target.substr(1, target.size() - 2);
        }
        links.push_back({number, target});
        continue;
      }
    }
    // The search is for "](" alone, so images match as well, and "[![a](b.png)](c.md)" yields both
    // destinations. The position passed on is that of the '('.
    for (size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2)) {
      links.push_back({number, destinationAt(line, at + 1)});
    }
  }
  return links;
}

/// The anchor GitHub gives a heading whose text is `heading`: lower case,
/// every character but letters, digits, spaces, '-' and '_' dropped, spaces
/// made '-'. A link in the heading counts by its text.
std::string anchorOf(std::string heading) {
  // Only the parenthesised part is erased here; the brackets go in the loop below, which keeps
  // neither. "[Layout](x.md) now" becomes "[Layout] now" and then "layout-now". Each pass shortens
  // the heading, so the loop ends.
  for (size_t at = heading.find("]("); at != std::string::npos; at = heading.find("](")) {
    size_t close = heading.find(')', at);
    if (close == std::string::npos) break;
    heading.erase(at + 1, close - at);
  }
  std::string anchor;
  // The character is taken as unsigned because std::isalnum and std::tolower are undefined for
  // negative values other than EOF.
  for (unsigned char c : heading) {
    // Bytes from 0x80 up are parts of UTF-8 sequences; dropping them would tear non-ASCII letters
    // out of the anchor.
    if (c >= 0x80 || std::isalnum(c) || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(c));
    } else if (c == ' ') {
      // Each space gives its own '-', with no merging: "R & D" becomes "r--d", because the '&'
      // between the two spaces is dropped.
      anchor += '-';
    }
  }
  return anchor;
}

/// The anchors of `markdown`'s ATX headings outside code, a repeated one
/// numbered as GitHub numbers it ("-1", "-2", ...).
std::set<std::string> anchorsIn(std::string_view markdown) {
  std::set<std::string> anchors;
  std::map<std::string, int> seen;
  for (const auto& [number, line] : proseLines(markdown, false)) {
    size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos || indent > 3 || line[indent] != '#') continue;
    size_t hashes = line.find_first_not_of('#', indent);
    // One to six '#' followed by a space make a heading, so "#tag" and a run of seven are passed
    // over.
    if (hashes == std::string::npos || hashes - indent > 6 || line[hashes] != ' ') continue;
    std::string text = line.substr(hashes + 1);
    // A closing sequence of '#' is not part of the heading.
    size_t end = text.find_last_not_of(" #");
    // The space before the closing '#' is required. "Tests ##" is cut to "Tests", while in "C#"
    // the '#' directly follows the text and stays part of it.
    if (end != std::string::npos && end + 1 < text.size() && text[end + 1] == ' ') {
      text.erase(end + 1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    std::string anchor = anchorOf(text);
    // The old count is used, so the first heading gets no suffix. Two "Tests" headings give
    // "tests" and "tests-1", and a link to "tests-2" is broken.
    int repeats = seen[anchor]++;
    anchors.insert(repeats ? anchor + "-" + std::to_string(repeats) : anchor);
  }
  return anchors;
}

// Turns "a%20b" into "a b". A '%' without two hex digits after it is copied as it stands.
std::string percentDecoded(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text and be hexadecimal before std::stoi sees them, as it
    // throws on text it cannot convert.
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// Everything before the first ':' must be a letter, digit, '+', '.' or '-'. "mailto:a@b" passes,
// but "docs/a:b.md" does not because of its slash, and so is checked as a path.
bool hasScheme(std::string_view target) {
  size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view scheme = target.substr(0, colon);
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
  });
}

/// What the check reads: the tree as files below a root.
struct Tree {
  /// Whether `path` (relative to the root) is a file or folder.
  std::function<bool(const std::string& path)> exists;
  /// The text of the file at `path`; none when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path)> read;
};

/// One line for each link of the Markdown file `file` (relative to the
/// root) that points at nothing in `tree`: "<file>:<line>: <target>: <why>".
std::vector<std::string> brokenLinks(const std::string& file, const Tree& tree) {
  std::vector<std::string> broken;
  std::optional<std::string> text = tree.read(file);
  // A file that cannot be read gives one line of its own, so it cannot pass for a file without
  // broken links.
  if (!text) return {file + ": cannot be read"};
  for (const Link& link : linksIn(*text)) {
    auto report = [&](const std::string& why) {
      broken.push_back(file + ":" + std::to_string(link.line) + ": " + link.target + ": " + why);
    };
    if (link.target.empty()) {
      report("empty link");
      continue;
    }
    // Targets with a scheme or a host are left alone; the check reads only the tree.
    if (hasScheme(link.target) || link.target.starts_with("//")) continue;
    size_t hash = link.target.find('#');
    // The target is split at '#' before decoding, so an escaped "%23" stays part of the file name.
    // Without a '#', substr(0, npos) takes the whole target.
    std::string path = percentDecoded(link.target.substr(0, hash));
    // A target that is only "#anchor" has an empty path and points into the file that holds it.
    std::string resolved = file;
    if (!path.empty()) {
      if (path.front() == '/') {
        report("absolute path");
        continue;
      }
      // Links count from the folder of their file, and normalising works on the text alone:
      // "../README.md" in docs/ARCHITECTURE.md becomes "README.md". A trailing slash survives this
      // and is stripped below, since treeOf compares names exactly.
      resolved = (fs::path(file).parent_path() / path).lexically_normal().generic_string();
      // A ".." still in front after normalising climbs above the root, as "../elsewhere.md" does
      // from README.md.
      if (resolved.starts_with("..")) {
        report("outside the tree");
        continue;
      }
      while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
      if (!tree.exists(resolved)) {
        report("no such file or folder");
        continue;
      }
    }
    // Anchors are looked up in Markdown files only; for another kind of file it is enough that it
    // exists.
    if (hash == std::string::npos || !resolved.ends_with(".md")) continue;
    std::string anchor = percentDecoded(link.target.substr(hash + 1));
    std::optional<std::string> target = tree.read(resolved);
    // The comparison is exact, so "#Tests" does not match the anchor "tests".
    if (!target || !anchorsIn(*target).contains(anchor))
      report("no heading #" + anchor + " in " + resolved);
  }
  return broken;
}

// Builds a Tree from paths and texts. Both functions share ownership of the map, which therefore
// lives as long as either does. Folders are not listed: "launcher" exists because
// "launcher/main.cc" starts with "launcher/".
Tree treeOf(std::map<std::string, std::string> files) {
  auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(files));
  return {[shared](const std::string& path) {
            return std::any_of(shared->begin(), shared->end(), [&](const auto& file) {
              return file.first == path || file.first.starts_with(path + "/");
            });
          },
          [shared](const std::string& path) -> std::optional<std::string> {
            auto found = shared->find(path);
            if (found == shared->end()) return std::nullopt;
            return found->second;
          }};
}

TEST(DocsLinks, ReportsEachBrokenLinkAndNoOther) {
  // The files common to all cases. "Tests" stands twice in ARCHITECTURE.md for the cases on
  // repeated headings.
  const std::map<std::string, std::string> files{
      {"docs/ARCHITECTURE.md",
       "# Architecture\n\n## The `_linux` suffix\n\n## Tests\n\n## Tests\n"},
      {"docs/picture.png", ""},
      {"launcher/main.cc", ""},
      {"bench/README.md", "# Benchmarks\n"},
  };
  struct Case {
    const char* name;
    std::string readme;
    // The exact reports, in the order of the links; empty where each link resolves.
    std::vector<std::string> broken;
  };
  const std::vector<Case> cases{
      {"a file", "[a](docs/ARCHITECTURE.md)\n", {}},
      {"a picture", "![a](docs/picture.png)\n", {}},
      {"a folder, with and without its slash", "[a](launcher) [b](launcher/)\n", {}},
      {"a heading with code in it", "[a](docs/ARCHITECTURE.md#the-_linux-suffix)\n", {}},
      {"a repeated heading", "[a](docs/ARCHITECTURE.md#tests-1)\n", {}},
      {"a heading of the file itself", "# Top line\n[a](#top-line)\n", {}},
      {"a title and angle brackets", "[a](<docs/ARCHITECTURE.md> \"Title\")\n", {}},
      {"a reference definition", "[a]: bench/README.md#benchmarks\n", {}},
      {"other schemes", "[a](https://example.org/x) [b](mailto:a@b)\n", {}},
      {"inside code", "`[a](gone.md)`\n\n    [b](gone.md)\n\n```\n[c](gone.md)\n```\n", {}},
      {"a missing file",
       "text\n[a](docs/GONE.md)\n",
       {"README.md:2: docs/GONE.md: no such file or folder"}},
      {"a missing picture",
       "![a](docs/gone.png)\n",
       {"README.md:1: docs/gone.png: no such file or folder"}},
      {"a missing heading",
       "[a](docs/ARCHITECTURE.md#layout)\n",
       {"README.md:1: docs/ARCHITECTURE.md#layout: no heading #layout in docs/ARCHITECTURE.md"}},
      {"a heading past the repeats",
       "[a](docs/ARCHITECTURE.md#tests-2)\n",
       {"README.md:1: docs/ARCHITECTURE.md#tests-2: no heading #tests-2 in docs/ARCHITECTURE.md"}},
      {"a missing heading of the file itself",
       "# Top\n[a](#bottom)\n",
       {"README.md:2: #bottom: no heading #bottom in README.md"}},
      {"a broken reference definition",
       "[a]: docs/gone.md\n",
       {"README.md:1: docs/gone.md: no such file or folder"}},
      {"outside the tree",
       "[a](../elsewhere.md)\n",
       {"README.md:1: ../elsewhere.md: outside the tree"}},
      {"an absolute path", "[a](/etc/passwd)\n", {"README.md:1: /etc/passwd: absolute path"}},
      {"an empty link", "[a]()\n", {"README.md:1: : empty link"}},
      {"a second link on a line",
       "[a](launcher) and [b](launcher/gone.cc)\n",
       {"README.md:1: launcher/gone.cc: no such file or folder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on its own copy, with its text as README.md.
    std::map<std::string, std::string> withReadme = files;
    withReadme["README.md"] = c.readme;
    EXPECT_EQ(brokenLinks("README.md", treeOf(withReadme)), c.broken);
  }
}

TEST(DocsLinks, LinksFromAFolderCountFromThatFolder) {
  Tree tree = treeOf({
      {"README.md", "# Brackwell\n\n## Layout\n"},
      {"launcher/main.cc", ""},
      {"docs/ARCHITECTURE.md",
       "[a](../README.md#layout) [b](../launcher/main.cc) [c](README.md) "
       "[d](../README.md#try-it)\n"},
  });
  // The link "README.md" means docs/README.md here and is broken although the root has a
  // README.md. A report gives the target as written, but names the resolved file when a heading is
  // missing.
  EXPECT_EQ(brokenLinks("docs/ARCHITECTURE.md", tree),
            (std::vector<std::string>{
                "docs/ARCHITECTURE.md:1: README.md: no such file or folder",
                "docs/ARCHITECTURE.md:1: ../README.md#try-it: no heading #try-it in README.md"}));
}

// The README and every Markdown file under docs/, as they are in the tree.
TEST(DocsLinks, EveryLinkOfTheReadmeAndTheDocsResolves) {
  const fs::path root = SOURCE_DIR;
  // Both functions hold the root by reference, so this tree must not outlive the test's body.
  Tree tree{[&](const std::string& path) { return fs::exists(root / path); },
            [&](const std::string& path) -> std::optional<std::string> {
              std::ifstream in(root / path, std::ios::binary);
              if (!in) return std::nullopt;
              std::ostringstream text;
              // Inserting an empty file's buffer sets failbit on the output stream, but str()
              // still gives the empty text.
              text << in.rdbuf();
              return text.str();
            }};
  std::vector<std::string> files{"README.md"};
  for (const auto& entry : fs::recursive_directory_iterator(root / "docs")) {
    if (entry.is_regular_file() && entry.path().extension() == ".md") {
      files.push_back(fs::relative(entry.path(), root).generic_string());
    }
  }
  // Directory iteration has no fixed order, so the files are sorted to keep the reports stable.
  // README.md stays first.
  std::sort(files.begin() + 1, files.end());
  // Without this, a docs folder with no Markdown in it would let the test pass after checking the
  // README alone.
  ASSERT_GT(files.size(), 1u) << "no Markdown file under docs/";
  std::vector<std::string> broken;
  for (const std::string& file : files) {
    for (std::string& line : brokenLinks(file, tree)) broken.push_back(std::move(line));
  }
  // All files are gathered before comparing, so one failure lists every broken link.
  EXPECT_EQ(broken, std::vector<std::string>{});
}

}  // namespace
