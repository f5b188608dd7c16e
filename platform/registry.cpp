/*
 * Keeps string values and one folder name in process memory, behind a single mutex. Reading and
 * writing both build their map slot with Slot, so names that differ only in ASCII letter case
 * reach the same entry. Nothing goes to disk: what was stored lasts until Clear or the end of the
 * process.
 */
#include "registry.h"

#include <map>
#include <mutex>

namespace platform::registry {

namespace {

// Registry names compare without regard to case; ASCII folding is enough for
// the key paths and value names anyone looks up.
std::string Fold(const std::string &Text)
{
    std::string out = Text;
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

struct TStore {
    std::mutex Lock;
    std::map<std::string, std::string> Values; // "key\0value" folded -> data
    std::string Programs;
};

TStore &Store()
{
    // Built on first use, so it exists whatever the order in which other static objects start.
    static TStore store;
    return store;
}

std::string Slot(const std::string &Key, const std::string &ValueName)
{
    // The zero byte keeps the two names apart: "ab" with "c" and "a" with "bc" get different
    // slots.
    return Fold(Key) + std::string(1, '\0') + Fold(ValueName);
}

} // namespace

std::string ReadLocalMachineString(const std::string &Key, const std::string &ValueName)
{
    TStore &store = Store();
    std::lock_guard<std::mutex> guard(store.Lock);
    const auto it = store.Values.find(Slot(Key, ValueName));
    // A copy is returned, so the caller holds nothing the lock protects.
    return it == store.Values.end() ? std::string() : it->second;
}

void SetLocalMachineString(const std::string &Key, const std::string &ValueName, const std::string &Data)
{
    TStore &store = Store();
    std::lock_guard<std::mutex> guard(store.Lock);
    store.Values[Slot(Key, ValueName)] = Data;
}

std::string ProgramsFolder()
{
    TStore &store = Store();
    std::lock_guard<std::mutex> guard(store.Lock);
    return store.Programs;
}

void SetProgramsFolder(const std::string &Folder)
{
    TStore &store = Store();
    std::lock_guard<std::mutex> guard(store.Lock);
    store.Programs = Folder;
}

void Clear()
{
    TStore &store = Store();
    std::lock_guard<std::mutex> guard(store.Lock);
    store.Values.clear();
    store.Programs.clear();
}

} // namespace platform::registry
