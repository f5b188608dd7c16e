// The syllables an Italian teacher expects, from the real Italian patterns.
#include <gtest/gtest.h>

#include <hyphen.h>

#include "syllables.h"

namespace {

struct WordCase {
    const char *Name;
    const char *Text;
    const char *Expected;
};

std::ostream &operator<<(std::ostream &Out, const WordCase &Row)
{
    return Out << Row.Name;
}

class ItalianRules : public ::testing::TestWithParam<WordCase> {
protected:
    static void SetUpTestSuite() { GItalian = syllables::TSyllabifier::ForLocale("it_IT").release(); }
    static void TearDownTestSuite() { delete GItalian; }
    static inline syllables::TSyllabifier *GItalian = nullptr;
};

TEST_P(ItalianRules, Syllables)
{
    ASSERT_NE(GItalian, nullptr) << "hyphen-it is not installed";
    EXPECT_EQ(GItalian->Marked(GetParam().Text), GetParam().Expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Italian, ItalianRules, ::testing::Values(
    // One consonant between vowels opens the next syllable.
    WordCase{"SingleConsonant", "amico", "a-mi-co"},
    WordCase{"Image", "immagine", "im-ma-gi-ne"},
    // Double consonants split, "cq" with them.
    WordCase{"DoubleT", "città", "cit-tà"},
    WordCase{"DoubleZ", "ragazzo", "ra-gaz-zo"},
    WordCase{"DoubleS", "rosso", "ros-so"},
    WordCase{"DoubleC", "pagliaccio", "pa-gliac-cio"},
    WordCase{"CQ", "acqua", "ac-qua"},
    WordCase{"QQ", "soqquadro", "soq-qua-dro"},
    // "s" before a consonant goes with the next syllable.
    WordCase{"SBeforeT", "pasta", "pa-sta"},
    WordCase{"SBeforeTR", "destra", "de-stra"},
    WordCase{"SAfterConsonant", "inchiostro", "in-chio-stro"},
    WordCase{"SAtStart", "sbaglio", "sba-glio"},
    WordCase{"SAfterFirstVowel", "ospedale", "o-spe-da-le"},
    // Other consonant groups: those a word can start with stay together.
    WordCase{"LiquidAfterStop", "sempre", "sem-pre"},
    WordCase{"RBeforeT", "parte", "par-te"},
    WordCase{"TM", "ritmo", "rit-mo"},
    // Letter groups for one sound stay together.
    WordCase{"GN", "ragno", "ra-gno"},
    WordCase{"GNAtStart", "gnomo", "gno-mo"},
    WordCase{"GL", "figlio", "fi-glio"},
    WordCase{"GLAfterVowel", "aglio", "a-glio"},
    WordCase{"CH", "chiesa", "chie-sa"},
    WordCase{"CHAfterDouble", "occhio", "oc-chio"},
    WordCase{"GH", "funghi", "fun-ghi"},
    WordCase{"QU", "quadro", "qua-dro"},
    WordCase{"SC", "pesce", "pe-sce"},
    WordCase{"SCI", "lasciare", "la-scia-re"},
    // Diphthongs and triphthongs stay.
    WordCase{"UO", "scuola", "scuo-la"},
    WordCase{"IE", "piede", "pie-de"},
    WordCase{"IU", "fiume", "fiu-me"},
    WordCase{"AU", "causa", "cau-sa"},
    WordCase{"EU", "europa", "eu-ro-pa"},
    WordCase{"UOI", "tuoi", "tuoi"},
    WordCase{"IUO", "aiuola", "a-iuo-la"},
    WordCase{"IBetweenVowels", "noia", "no-ia"},
    WordCase{"AccentedAfterI", "più", "più"},
    // Two of a, e, o are in hiatus; so is a vowel next to an accented i or u.
    WordCase{"AE", "aereo", "a-e-re-o"},
    WordCase{"EO", "museo", "mu-se-o"},
    WordCase{"EA", "idea", "i-de-a"},
    WordCase{"OE", "poeta", "po-e-ta"},
    WordCase{"AO", "ciao", "cia-o"},
    WordCase{"OO", "zoo", "zo-o"},
    WordCase{"AfterQU", "subacqueo", "su-bac-que-o"},
    WordCase{"OAccentedE", "cioè", "cio-è"},
    WordCase{"AccentedU", "paùra", "pa-ù-ra"},
    WordCase{"AccentedI", "farmacìa", "far-ma-cì-a"},
    // Words with an apostrophe: the elided letter joins the next syllable.
    WordCase{"Article", "l'amico", "l'a-mi-co"},
    WordCase{"ArticleDoubled", "dell'acqua", "del-l'ac-qua"},
    WordCase{"Un", "un'amica", "u-n'a-mi-ca"},
    WordCase{"AfterSConsonant", "quest'anno", "que-st'an-no"},
    WordCase{"Typographic", "l’ombra", "l’om-bra"},
    WordCase{"ShortVerb", "c'è", "c'è"},
    WordCase{"Truncated", "po' di", "po' di"},
    // Numbers, and words with digits, stay whole.
    WordCase{"Number", "1984", "1984"},
    WordCase{"Decimal", "3,5 e 1.000", "3,5 e 1.000"},
    WordCase{"Time", "alle 12:30", "al-le 12:30"},
    WordCase{"LettersAndDigits", "F16 e 3D", "F16 e 3D"},
    // Capitals and accented letters anywhere in the word.
    WordCase{"Capitals", "CITTÀ", "CIT-TÀ"},
    WordCase{"Capitalised", "Italia", "I-ta-lia"},
    WordCase{"AccentInside", "àncora", "àn-co-ra"},
    WordCase{"AccentAtEnd", "università", "u-ni-ver-si-tà"},
    // Words without a vowel are not cut.
    WordCase{"NoVowel", "psst", "psst"},
    // A sentence: blanks and punctuation stay where they are.
    WordCase{"Sentence", "Il gatto, sull'albero, guarda l'acqua!", "Il gat-to, sul-l'al-be-ro, guar-da l'ac-qua!"}));
// clang-format on

// Rows where libhyphen alone, with the same file and edge lengths, answers
// something else: the pattern completion and the hiatus rule are what make
// them right.
struct FixCase {
    const char *Name;
    const char *Word;
    const char *Libhyphen;
    const char *Expected;
};

std::ostream &operator<<(std::ostream &Out, const FixCase &Row)
{
    return Out << Row.Name;
}

class ItalianFixes : public ::testing::TestWithParam<FixCase> {};

std::string LibhyphenAlone(HyphenDict *Dict, const std::string &Word)
{
    std::vector<char> hyphens(Word.size() + 5);
    std::vector<char *> rep(Word.size());
    std::vector<int> pos(Word.size());
    std::vector<int> cut(Word.size());
    char **repData = rep.data();
    int *posData = pos.data();
    int *cutData = cut.data();
    hnj_hyphen_hyphenate3(Dict, Word.data(), int(Word.size()), hyphens.data(), nullptr, &repData, &posData, &cutData, 1,
                          1, 1, 1);
    std::string out;
    for (size_t i = 0; i < Word.size(); ++i) {
        out += Word[i];
        if (hyphens[i] & 1)
            out += '-';
    }
    return out;
}

TEST_P(ItalianFixes, DifferFromLibhyphen)
{
    const std::string file = syllables::PatternFileFor("it");
    ASSERT_FALSE(file.empty()) << "hyphen-it is not installed";
    HyphenDict *dict = hnj_hyphen_load(file.c_str());
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(LibhyphenAlone(dict, GetParam().Word), GetParam().Libhyphen);
    hnj_hyphen_free(dict);
    EXPECT_EQ(syllables::TSyllabifier::ForLocale("it")->Marked(GetParam().Word), GetParam().Expected);
}

// ASCII words only, so the plain byte walk above prints libhyphen's answer.
INSTANTIATE_TEST_SUITE_P(Italian, ItalianFixes,
                         ::testing::Values(FixCase{"IncompletePatterns", "psicologo", "psi-co-logo", "psi-co-lo-go"},
                                           FixCase{"IncompleteAtStart", "sciare", "sciare", "scia-re"},
                                           FixCase{"IncompleteDare", "dare", "dare", "da-re"},
                                           FixCase{"HiatusAfterQU", "subacqueo", "su-bac-queo", "su-bac-que-o"},
                                           FixCase{"HiatusEA", "oceano", "o-cea-no", "o-ce-a-no"},
                                           FixCase{"HiatusAE", "maestro", "mae-stro", "ma-e-stro"},
                                           FixCase{"HiatusOE", "poeta", "poe-ta", "po-e-ta"},
                                           FixCase{"HiatusEO", "leone", "leo-ne", "le-o-ne"},
                                           FixCase{"HiatusAtEnd", "boa", "boa", "bo-a"}));

} // namespace
