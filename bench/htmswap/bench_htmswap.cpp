// Helpers of run.sh:
//   bench_htmswap pages DIR COUNT KB   writes COUNT page files of about KB
//                                      kilobytes each into DIR (CR LF lines,
//                                      "capitolo" in several letter cases)
//   bench_htmswap line                 times "aa" -> "a" on one line of "a"
//                                      of 100 KB and of 1 MB, and the rule
//                                      done literally on short lines
#include "SwapCore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>

namespace {

// Writes HTML pages for a page benchmark, or measures how the time of TLineReplacer grows with the
// length of a line. Lines times OneLine at two lengths and, for comparison, LiteralLine, which
// applies the same rule step by step on shorter lines; both hand their work to BestSeconds, which
// reads the thread's CPU clock. Both also check that the line has shrunk to "a" and abort if not,
// so a wrong result never yields a time.
int MakePages(const std::string &Dir, int Count, int Kb)
{
    const char *Words[] = {"la",
                           "lezione",
                           "del",
                           "corso",
                           "di",
                           "storia",
                           "leggere",
                           "il",
                           "testo",
                           "ad",
                           "alta",
                           "voce",
                           "con",
                           "una",
                           "pagina",
                           "che",
                           "parla",
                           "scuola",
                           "studente",
                           "nel",
                           "<b>",
                           "</b>",
                           "<a href=\"pagina2.htm\">",
                           "</a>",
                           "Capitolo",
                           "capitolo",
                           "CAPITOLO"};
    // One generator with a fixed seed runs on through the pages, so they differ from each other,
    // and a larger Count adds pages without changing the earlier ones.
    std::mt19937 Random(7);
    std::uniform_int_distribution<int> Pick(0, static_cast<int>(std::size(Words)) - 1);
    for (int N = 0; N < Count; ++N) {
        std::string Page = "<html>\r\n<head><title>Pagina</title></head>\r\n<body>\r\n";
        const std::size_t Size = static_cast<std::size_t>(Kb) * 1024;
        // Only whole lines are added, so a page ends somewhat above Size, closing tags included.
        while (Page.size() < Size) {
            std::string Line = "<p>";
            while (Line.size() < 90)
                Line += std::string(Words[Pick(Random)]) + " ";
            Page += Line + "</p>\r\n";
        }
        Page += "</body>\r\n</html>\r\n";
        char Name[64];
        std::snprintf(Name, sizeof Name, "/pagina%04d.htm", N);
        std::ofstream Out(Dir + Name, std::ios::binary);
        Out << Page;
        if (!Out) {
            std::fprintf(stderr, "cannot write %s%s\n", Dir.c_str(), Name);
            return 1;
        }
    }
    return 0;
}

// The thread's CPU time: on a shared machine, wall time of runs longer than
// a scheduler slice mostly measures the other processes.
double CpuSeconds()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) * 1e-9;
}

template <typename TFn> double BestSeconds(int Repeats, TFn Fn)
{
    // Disturbances only add time, so the minimum lies nearest to the cost of Fn itself. Repeats
    // must be at least 1, or 1e99 comes back.
    double Best = 1e99;
    for (int R = 0; R < Repeats; ++R) {
        const double Start = CpuSeconds();
        Fn();
        Best = std::min(Best, CpuSeconds() - Start);
    }
    return Best;
}

double OneLine(std::size_t Length)
{
    // A replacement can form a new match with the letter after it: "aaaa" becomes "aaa", then "aa"
    // and at last "a". A line of n letters takes n - 1 replacements.
    const std::string Line(Length, 'a');
    htmswap::TLineReplacer Replacer("aa", "a");
    std::string Out;
    const double Seconds = BestSeconds(5, [&] {
        Out.clear();
        if (Replacer.ReplaceLine(Line, Out) != htmswap::TLineReplacer::TResult::Done || Out != "a")
            std::abort();
    });
    return Seconds;
}

// Replace the first occurrence, search again from the start: as written.
double LiteralLine(std::size_t Length)
{
    return BestSeconds(3, [&] {
        std::string Line(Length, 'a');
        // Each step finds its match at the very start but copies the rest of the line. 10 KB takes
        // 10239 steps and at least 52 million copied characters, and twice the length costs about
        // four times as much.
        for (std::size_t At; (At = Line.find("aa")) != std::string::npos;)
            Line = Line.substr(0, At) + "a" + Line.substr(At + 2);
        if (Line != "a")
            std::abort();
    });
}

int Lines()
{
    const double Short = OneLine(100 * 1024), Long = OneLine(1024 * 1024);
    std::printf("long line, \"aa\" -> \"a\" on a line of \"a\" (CPU time, best of 5):\n");
    std::printf("  100 KB line          %10.3f ms\n", Short * 1e3);
    std::printf("  1 MB line            %10.3f ms\n", Long * 1e3);
    // The lengths differ by a factor of 10.24, so quadratic work would show a ratio near 105, far
    // above the limit.
    std::printf("  ratio 1 MB / 100 KB  %10.2f   (target <= 15; 10 is linear)\n", Long / Short);
    const double Lit10 = LiteralLine(10 * 1024), Lit20 = LiteralLine(20 * 1024);
    std::printf("  the rule done literally (search again from the line start):\n");
    std::printf("  10 KB line           %10.3f ms\n", Lit10 * 1e3);
    std::printf("  20 KB line           %10.3f ms   (ratio %.2f; 4 is quadratic)\n", Lit20 * 1e3, Lit20 / Lit10);
    // The verdict is only in this text: Lines returns 0 for FAIL too, so a caller has to read the
    // line.
    std::printf("RESULT line_ratio %.2f %s\n", Long / Short, Long / Short <= 15 ? "PASS" : "FAIL");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string Mode = argc > 1 ? argv[1] : "";
    if (Mode == "pages" && argc == 5)
        return MakePages(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (Mode == "line")
        return Lines();
    std::fprintf(stderr, "usage: bench_htmswap pages DIR COUNT KB | bench_htmswap line\n");
    return 2;
}
