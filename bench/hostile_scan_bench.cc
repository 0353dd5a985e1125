// Launcher start with a hostile bundle among the applications: 50 ordinary
// applications and the factory in ~/Applications, plus one bundle whose
// Info.plist is hostile (each kind in turn), against the same folder
// without it. Runs alternate between the two, so that the machine's noise
// falls on both alike.
// Usage: hostile_scan_bench [--runs N]
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kBench = BENCH_DIR;

// Monotonic time does not jump when the wall clock is set, and its readings can be compared
// between processes on one machine, which startOnce depends on.
long long nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Creates missing parent folders first, since the stream would not. The temporary stream is
// flushed and closed at the end of the statement, so the file is complete on return.
void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The identifier is inserted without escaping, so it must not contain XML markup characters.
std::string infoPlist(const std::string& identifier) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>" +
         identifier +
         "</string><key>CFBundleExecutable</key><string>App</string>"
         "<key>CFBundleName</key><string>App</string></dict></plist>\n";
}

std::string deepXML(int depth) {
  std::string xml = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">";
  for (int i = 0; i < depth; ++i) xml += "<array>";
  for (int i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</plist>\n";
}

// Builds a chain of arrays: object i holds one reference, to object i + 1, and the last is empty.
// With depth 2, object 0 takes bytes 8 to 11, object 1 is byte 12 and the offset table starts at
// 13. References need 3 bytes because 100,000 objects do not fit in 2; the last offset, 400,004,
// fits in 3 as well.
std::string deepBinary(int depth) {
  // Writes the lowest `size` bytes of the value, most significant first, as the binary format
  // requires. Higher bytes are dropped silently.
  auto put = [](std::string& out, unsigned long long value, int size) {
    for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
  };
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  for (int i = 0; i < depth; ++i) {
    offsets.push_back(out.size());
    out.push_back(static_cast<char>(i + 1 < depth ? 0xA1 : 0xA0));
    if (i + 1 < depth) put(out, static_cast<unsigned long long>(i + 1), 3);
  }
  size_t table = out.size();
  for (size_t offset : offsets) put(out, offset, 3);
  // The 32-byte trailer: six zero bytes, the widths of an offset and a reference, then the object
  // count, the top object's index and the table's position.
  out.append(6, '\0');
  out.push_back(3);
  out.push_back(3);
  put(out, static_cast<unsigned long long>(depth), 8);
  put(out, 0, 8);
  put(out, table, 8);
  return out;
}

// `place` gets the full Info.plist path inside a bundle that does not exist yet, so each entry
// must create the parent folders itself.
struct Hostile {
  const char* name;
  void (*place)(const std::string& path);
};

const Hostile kHostiles[] = {
    {"deep XML (50,000 levels)", [](const std::string& p) { writeText(p, deepXML(50000)); }},
    {"deep binary (100,000 levels)",
     [](const std::string& p) { writeText(p, deepBinary(100000)); }},
    {"directory", [](const std::string& p) { fs::create_directories(p); }},
    {"FIFO",
     [](const std::string& p) {
       fs::create_directories(fs::path(p).parent_path());
       // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here.
       mkfifo(p.c_str(), 0644);
     }},
    {"symbolic link to /dev/zero",
     [](const std::string& p) {
       fs::create_directories(fs::path(p).parent_path());
       // /dev/zero has no end, so a reader that waits for end of file would never finish.
       fs::create_symlink("/dev/zero", p);
     }},
    {"oversize (12 MB of keys)",
     [](const std::string& p) {
       std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
       // The number in each key keeps the keys distinct.
       for (int i = 0; xml.size() < 12'000'000; ++i) {
         xml += "<key>k" + std::to_string(i) + "</key><true/>";
       }
       writeText(p, xml + "</dict></plist>\n");
     }},
};

// Files that the reader takes (regular, within the size cap and the
// nesting bound) but that are as costly to parse as such a file can be.
const Hostile kCostlyButRead[] = {
    {"XML dictionary, 1 MiB of keys",
     [](const std::string& p) {
       std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
       // The margin of 100 leaves room for the last entry and the closing tags: at most 1,048,475
       // + 24 + 16 = 1,048,515 bytes, below the 1,048,576 of 1 MiB.
       for (int i = 0; xml.size() < (1u << 20) - 100; ++i) {
         xml += "<key>k" + std::to_string(i) + "</key><true/>";
       }
       writeText(p, xml + "</dict></plist>\n");
     }},
    {"binary array, 262,143 shared items",
     [](const std::string& p) {
       // One array (count as a 4-byte integer) whose every reference is object 1.
       constexpr unsigned kItems = (1u << 18) - 1;
       std::string out = "bplist00";
       out += "\xAF\x12";
       for (int shift = 24; shift >= 0; shift -= 8)
         out.push_back(static_cast<char>(kItems >> shift));
       // The explicit length is needed because the literal starts with a zero byte. The references
       // take 786,429 bytes, so object 1 lands at 786,443 and the table at 786,444.
       for (unsigned i = 0; i < kItems; ++i) out += std::string("\0\0\1", 3);
       size_t second = out.size();
       out.push_back('\x09');
       size_t table = out.size();
       out += std::string("\0\0\x08", 3);
       for (int shift = 16; shift >= 0; shift -= 8)
         out.push_back(static_cast<char>(second >> shift));
       out.append(6, '\0');
       out += "\x03\x03";
       std::string count(8, '\0'), top(8, '\0'), offset(8, '\0');
       // Two objects in all: the array and the single value it repeats. `top` stays zero, which
       // makes the array the root.
       count[7] = 2;
       for (int i = 0; i < 8; ++i) offset[i] = static_cast<char>(table >> (8 * (7 - i)));
       writeText(p, out + count + top + offset);
     }},
};

// A home with 50 ordinary applications and the factory, and a client whose
// main executable is the bench launcher (its Varnhold stamps its start).
struct World {
  std::string root, home, client, launcher, stamp;
  World() {
    char pattern[] = "/tmp/brackwell-hostile-bench-XXXXXX";
    root = mkdtemp(pattern);
    home = root + "/home";
    client = root + "/Bench.app";
    launcher = client + "/Contents/MacOS/Bench";
    stamp = root + "/stamps";
    for (int i = 0; i < 50; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "App%02d.app", i);
      writeText(home + "/Applications/" + name + "/Contents/Info.plist",
                infoPlist("com.example.app" + std::to_string(i)));
    }
    // Not at ~/Applications/Zephrane.app, where the launcher looks first:
    // the factory is found by the scan, which reads the hostile bundle.
    std::string factory = home + "/Applications/Zz Factory.app";
    writeText(factory + "/Contents/Info.plist", infoPlist("com.dulmex.Zephrane"));
    fs::create_directories(factory + "/Contents/Resources");
    fs::copy_file(kBench + "/stamp_child", factory + "/Contents/Resources/Varnhold");
    writeText(client + "/Contents/Info.plist", infoPlist("com.example.bench"));
    fs::create_directories(client + "/Contents/MacOS");
    fs::copy_file(kBench + "/bench_launcher", launcher);
  }
  ~World() { fs::remove_all(root); }

  // Start to child start in ms; negative when the child did not start.
  double startOnce() const {
    // Without this, a run whose child never started would read the previous run's stamp.
    fs::remove(stamp);
    // The launcher gets these two variables and nothing else, so the caller's environment cannot
    // affect the timing.
    std::vector<std::string> argv{launcher}, env{"HOME=" + home, "BENCH_STAMP=" + stamp};
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    long long before = nowNs();
    pid_t pid = 0;
    if (posix_spawn(&pid, launcher.c_str(), nullptr, nullptr, a.data(), e.data()) != 0) return -1;
    waitpid(pid, nullptr, 0);
    std::ifstream in(stamp);
    long long at = 0;
    if (!(in >> at)) return -1;
    // The stamp has to be in nanoseconds of the same monotonic clock as `before`. A difference of
    // 2,500,000 gives 2.5 ms.
    return (at - before) / 1e6;
  }
};

// For an even count this is the upper of the two middle values; the default 41 runs use index 20,
// the true middle. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

// The 1-minute load average now, as /proc/loadavg gives it.
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

int main(int argc, char** argv) {
  int runs = 41;
  // Options are read as name and value pairs, so a last argument without a partner is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
  }
  std::printf("launcher start to child start, 50 applications + factory (median of %d):\n", runs);
  int failures = 0;
  // Builds two fresh homes for each kind, so nothing from one kind is left over for the next.
  auto measure = [&](const Hostile& hostile) {
    std::string load = loadAverage();
    World plain, withHostile;
    // "Hostile.app" sorts before "Zz Factory.app": it is read on the way.
    hostile.place(withHostile.home + "/Applications/Hostile.app/Contents/Info.plist");
    std::vector<double> a, b;
    plain.startOnce();
    withHostile.startOnce();  // warm the page cache for both
    for (int i = 0; i < runs; ++i) {
      // The plain start finishes before the hostile one begins, so the two never compete for the
      // machine.
      double x = plain.startOnce(), y = withHostile.startOnce();
      // Counts pairs, not starts: if both fail it adds one. The half that did start still enters
      // its median.
      if (x < 0 || y < 0) ++failures;
      if (x >= 0) a.push_back(x);
      if (y >= 0) b.push_back(y);
    }
    double ma = median(a), mb = median(b);
    // A ratio of 0 means that no plain start succeeded.
    std::printf("  %-36s without %.2f ms, with %.2f ms, ratio %.3f [load %s -> %s]\n", hostile.name,
                ma, mb, ma > 0 ? mb / ma : 0, load.c_str(), loadAverage().c_str());
  };
  std::printf("refused by the reader:\n");
  for (const Hostile& hostile : kHostiles) measure(hostile);
  std::printf("taken by the reader, but as costly to parse as a file within its bounds can be:\n");
  for (const Hostile& hostile : kCostlyButRead) measure(hostile);
  if (failures) std::printf("%d runs did not start the child\n", failures);
  return failures ? 1 : 0;
}
