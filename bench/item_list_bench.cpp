// Reading speed and memory of the item list reader.
//
//   valdrith_item_list_bench --generate <rows> <path>   writes a synthetic list
//   valdrith_item_list_bench --memory <path>            reads it once, prints the peak memory
//   valdrith_item_list_bench [benchmark flags]          times ReadItemList on a generated list

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "internal/pass/item_list.h"

namespace {

// Feeds the item list reader with made-up rows and reports its speed or its peak memory. One
// generator supplies both the list written to disk and the text the benchmark parses, so the two
// measurements can use rows of the same shape. The memory mode runs apart from the benchmark
// because the peak of a process never falls again, and repeated parses would blur it.
constexpr const char* kHeader =
    "entry,name,Quality,ItemLevel,requiredLevel,statsCount,stat_type1,stat_value1,stat_type2,"
    "stat_value2,stat_type3,stat_value3\n";

// Depends on the row number alone, so the same count gives the same bytes. Row 8 becomes
// 2000008,"Generated Item 8, Mk 1",2,108,8,3,7,8,4,8,12,8: twelve fields, as in the header. A
// count of 0 or less leaves just the header.
std::string GenerateList(int rows) {
  std::string list = kHeader;
  for (int row = 0; row < rows; ++row) {
    // The comma inside the quoted name makes the reader handle quoting on each row.
    list += std::to_string(2000000 + row) + ",\"Generated Item " + std::to_string(row) + ", Mk " +
            std::to_string(row % 7) + "\"," + std::to_string(row % 6) + "," +
            std::to_string(100 + row % 180) + "," + std::to_string(row % 81) + ",3,7," +
            std::to_string(row % 90) + ",4," + std::to_string(row % 50) + ",12," +
            std::to_string(row % 30) + "\n";
  }
  return list;
}

// Linux gives ru_maxrss in KiB; other platforms may use another unit.
long PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_ReadItemList(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the list is built once, outside the timed loop.
  static const std::string content = GenerateList(200000);
  size_t records = 0;
  for (auto _ : state) {
    auto parsed = valdrith::pass::ParseItemList(content);
    if (!parsed) state.SkipWithError(parsed.error().Message().c_str());
    records = parsed ? parsed->size() : 0;
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
  state.counters["rows"] = static_cast<double>(records);
  state.counters["file_MB"] = static_cast<double>(content.size()) / 1e6;
}
BENCHMARK(BM_ReadItemList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) {
    std::ofstream(argv[3], std::ios::binary) << GenerateList(std::atoi(argv[2]));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) {
    // Taken before the file is opened, so that the peak printed later can be set against what the
    // process had already used.
    const long before = PeakMemoryKiB();
    std::FILE* file = std::fopen(argv[2], "rb");
    if (file == nullptr) return 1;
    auto parsed = valdrith::pass::ReadItemList(file, argv[2]);
    std::fclose(file);
    if (!parsed) {
      std::fprintf(stderr, "%s\n", parsed.error().Message().c_str());
      return 1;
    }
    std::printf("rows %zu\npeak_memory_kib %ld\nbaseline_kib %ld\n", parsed->size(),
                PeakMemoryKiB(), before);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
