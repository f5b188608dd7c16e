// Engine creation time against the size of SPEECH.CFG, measured as a host
// sees it: libquelvox.so's QV_CreateSpeechEngine and QV_DestroySpeechEngine.
//
//   bench_library engine NAMES COUNT...
// NAMES holds espeak-ng voice names, one a line. For each COUNT a
// configuration of COUNT voices (100 per language, with their own sections)
// is written to a private QUELVOX_ROOT, and the median of several creations
// is printed as "voices=COUNT create_ms=MILLISECONDS languages=L".
//
//   bench_library text BYTES
// prints BYTES of Italian prose made of fixed sentences in a fixed order,
// the text both renderers read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quelvox.h"

namespace {

std::string MakeConfig(const std::vector<std::string> &Names, int Count)
{
    std::string languages = "[Advanced]\nSAPI5=1\n[Languages]\n";
    std::string voices;
    const int perLanguage = 100;
    for (int first = 0, lang = 0; first < Count; first += perLanguage, ++lang) {
        const std::string key = std::to_string(1040 + lang);
        languages += key + "=1\n";
        voices += "[" + key + "]\n";
        std::string sections;
        for (int i = first; i < std::min(Count, first + perLanguage); ++i) {
            const std::string &name = Names[static_cast<size_t>(i - first) % Names.size()];
            voices += name + "=1\n";
            sections += "[" + name + "-" + key + "]\nAlias=Voice " + std::to_string(i) + "\nDefaultSpeed=-1\n";
        }
        voices += sections;
    }
    return languages + voices;
}

double CreateMs()
{
    const auto start = std::chrono::steady_clock::now();
    const bool created = QV_CreateSpeechEngine() != 0;
    const auto end = std::chrono::steady_clock::now();
    if (!created) {
        std::fprintf(stderr, "bench_library: no engine could be created\n");
        std::exit(1);
    }
    QV_DestroySpeechEngine();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

int PrintText(long Bytes)
{
    static const char *const Sentences[] = {
        "La lezione di oggi parla dei fiumi della nostra regione e delle citt\u00e0 nate sulle loro rive.",
        "Ogni studente legge una pagina ad alta voce, poi la classe ne discute insieme.",
        "Il libro di storia racconta come vivevano le famiglie nei piccoli paesi di montagna.",
        "Quando la voce rallenta, le parole difficili diventano pi\u00f9 chiare anche per chi fa fatica a leggere.",
        "L'insegnante chiede di sottolineare i verbi e di scrivere una frase nuova con ciascuno di essi.",
        "Domani andremo al museo, dove vedremo le carte geografiche disegnate a mano secoli fa.",
        "Per la verifica di matematica bisogna ripassare le frazioni, le percentuali e i problemi con le aree.",
        "Nel pomeriggio il sole scalda il cortile della scuola e i ragazzi giocano fino al suono della campanella.",
        "Le scienze ci insegnano a osservare, a misurare con attenzione e a non avere fretta di concludere.",
        "Alla fine del capitolo ci sono alcune domande: rispondi con parole tue, senza copiare dal testo.",
    };
    std::string text;
    for (size_t i = 0; static_cast<long>(text.size()) < Bytes; i = (i + 3) % 10)
        text += std::string(Sentences[i]) + (i % 3 == 0 ? "\n" : " ");
    text.resize(static_cast<size_t>(Bytes));
    // Never end inside a UTF-8 sequence.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0)
        text.pop_back();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "text")
        return PrintText(std::atol(argv[2]));
    if (argc < 4 || std::string(argv[1]) != "engine") {
        std::fprintf(stderr, "usage: bench_library engine NAMES COUNT... | bench_library text BYTES\n");
        return 2;
    }
    ++argv;
    --argc;
    std::vector<std::string> names;
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            names.push_back(line);
    }
    if (names.size() < 100) {
        std::fprintf(stderr, "bench_library: %s lists fewer than 100 voices\n", argv[1]);
        return 2;
    }
    names.resize(100);

    char folder[] = "/tmp/bench_library-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    ::setenv("QUELVOX_ROOT", folder, 1);
    std::filesystem::create_directories(std::string(folder) + "/ZORVELLA");

    for (int a = 2; a < argc; ++a) {
        const int count = std::atoi(argv[a]);
        std::ofstream(std::string(folder) + "/ZORVELLA/SPEECH.CFG") << MakeConfig(names, count);
        CreateMs(); // the first creation also starts the speech engine
        std::vector<double> times;
        const int runs = count > 2000 ? 5 : 15;
        for (int r = 0; r < runs; ++r)
            times.push_back(CreateMs());
        std::sort(times.begin(), times.end());
        QV_CreateSpeechEngine();
        const int languages = QV_GetNumLanguages();
        QV_DestroySpeechEngine();
        std::printf("voices=%d create_ms=%.2f languages=%d\n", count, times[times.size() / 2], languages);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
