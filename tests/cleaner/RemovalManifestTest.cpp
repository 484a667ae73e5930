// The removal folder's record: SHA-256 against the published test vectors, the manifest's
// lines read back as written and every malformed or escaping line set aside, and the keys
// an undo may write back limited to where the removal's keys live.
#include <gtest/gtest.h>

#include <string>

#include "cleaner/RemovalManifest.h"
#include "cleaner/Sha256.h"

using namespace kc::cleaner;

// Compares lower-case hex digests of whole inputs, then of the same text fed piece by piece.
TEST(Sha256, PublishedTestVectors)
{
    // With 1 byte for the end marker and 8 for the length, 55 bytes fill one 64-byte block exactly
    // (55 + 1 + 8 = 64). 56 bytes spill into a second block, and 64 bytes leave the whole padding
    // to a second block.
    const struct {
        std::string Input;
        const wchar_t* Digest;
    } Cases[] = {
        {"", L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            L"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
         "rstu",
            L"cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), L"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55, 56 and 64 bytes: the padding's edges (one block, two blocks).
        {std::string(55, 'a'), L"9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), L"b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), L"ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    // Streams the input's length rather than the input, since one input is a million bytes.
    for (const auto& Case : Cases)
        EXPECT_EQ(Sha256Hex(Case.Input), Case.Digest) << Case.Input.size() << " bytes";

    // Fed in pieces that straddle the blocks, the digest is the same.
    TSha256 Pieces;
    const std::string Text(1000, 'a');
    // Steps of 7 never line up with 64-byte blocks, so pieces straddle block ends. Since 1000 =
    // 142 × 7 + 6, substr clamps the last piece to 6 bytes.
    for (std::size_t At = 0; At < Text.size(); At += 7)
        Pieces.Add(std::string_view(Text).substr(At, 7));
    EXPECT_EQ(Pieces.FinishHex(), Sha256Hex(Text));
}

TEST(RemovalManifest, LinesReadBackAsWrittenAndTheLastKeysLineCounts)
{
    // Two well-formed 64-character lower-case digests that differ.
    const std::wstring Digest(64, L'a'), Other(64, L'0');
    const TManifestFile File{
        L"files\\C\\Program Files\\Kelto\\x.ocx", L"C:\\Program Files\\Kelto\\x.ocx", 1234, Digest};
    // Second names the same original path in other letter case, with a " (2)" stored name and size
    // 0. Both entries are kept, in order.
    const TManifestFile Second{
        L"files\\C\\Program Files\\Kelto\\x.ocx (2)", L"c:\\program files\\kelto\\X.OCX", 0, Other};
    // Two keys lines sit around the files; parsing keeps only the last one, 250 with Digest.
    const std::string Text = ManifestHeader() + ManifestLine(File) + ManifestLine(TManifestKeys{10, Other}) +
        ManifestLine(Second) + ManifestLine(TManifestKeys{250, Digest});
    // A file line has five tab-separated fields and ends in CRLF: the kind, the size, the digest,
    // the stored name below files\, then the original path.
    EXPECT_EQ(ManifestLine(File),
        "file\t1234\t" + std::string(64, 'a') +
            "\tfiles\\C\\Program Files\\Kelto\\x.ocx\tC:\\Program Files\\Kelto\\x.ocx\r\n");
    const TManifest Manifest = ParseManifest(Text);
    EXPECT_TRUE(Manifest.Valid);
    ASSERT_EQ(Manifest.Files.size(), 2u);
    EXPECT_EQ(Manifest.Files[0], File);
    EXPECT_EQ(Manifest.Files[1], Second);
    // ASSERT, so the dereference below never runs on an empty Keys.
    ASSERT_TRUE(Manifest.Keys);
    EXPECT_EQ(*Manifest.Keys, (TManifestKeys{250, Digest}));
    EXPECT_TRUE(Manifest.BadLines.empty());

    // Only the header makes it a manifest; without it nothing is read.
    EXPECT_FALSE(ParseManifest("file\t1\t" + std::string(64, 'a') + "\tfiles\\C\\x\tC:\\x\r\n").Valid);
    // An empty text has no header either.
    EXPECT_FALSE(ParseManifest("").Valid);
}

TEST(RemovalManifest, LinesTheUndoMayNotActOnAreSetAside)
{
    const std::string D(64, 'a');
    const std::string Lines[] = {
        "file\t1\t" + D + "\tfiles\\..\\..\\Windows\\x.dll\tC:\\x.dll", // leaves files\ .
        "file\t1\t" + D + "\tC:\\Windows\\x.dll\tC:\\x.dll",            // not below files\ .
        "file\t1\t" + D + "\t\\files\\C\\x\tC:\\x",                     // rooted
        "file\t1\t" + D + "\tfiles\\C\\a/..\\x\tC:\\x",                 // a forward slash
        "file\t1\t" + D + "\tfiles\tC:\\x",                             // the folder itself
        "file\t1\t" + D + "\tfiles\\C\\x\t",                            // nowhere to go back to
        "file\t-1\t" + D + "\tfiles\\C\\x\tC:\\x",                      // no size
        "file\t1\t" + std::string(64, 'A') + "\tfiles\\C\\x\tC:\\x",    // upper-case digest
        "file\t1\t" + D.substr(1) + "\tfiles\\C\\x\tC:\\x",             // short digest
        "file\t1\t" + D + "\tfiles\\C\\x",                              // a field missing
        "keys\t1\t" + D + "\textra",                                    // a field too many
        "key\t1\t" + D,                                                 // unknown kind
    };
    // The header comes first, so the text stays a manifest and each line is judged on its own.
    std::string Text = ManifestHeader();
    for (const std::string& Line : Lines)
        Text += Line + "\r\n";
    const TManifest Manifest = ParseManifest(Text);
    // Every line being bad does not make the manifest invalid; only the header decides that.
    EXPECT_TRUE(Manifest.Valid);
    EXPECT_TRUE(Manifest.Files.empty());
    // The malformed keys line is not taken as a keys line.
    EXPECT_FALSE(Manifest.Keys);
    // Each set-aside line is recorded once.
    EXPECT_EQ(Manifest.BadLines.size(), std::size(Lines));
}

// The plan's keys mark where an undo may write: the keys themselves and their subkeys, in each
// place the same class key can appear. Matching ignores letter case and only stops at a backslash
// boundary.
TEST(RemovalManifest, OnlyKeysThePlanDeletesMayBeWrittenBack)
{
    // Neither the file action nor the ProfileNotLoaded entry makes its own path writable: a key
    // named after the file and the bare unloaded profile are both refused below.
    TRemovalPlan Plan;
    Plan.Actions = {
        {TRemovalStep::DeleteFoundFile, L"C:\\x.ocx"},
        {TRemovalStep::DeleteKey, L"CLSID\\{11111111-2222-3333-4444-555555555555}", TRegistryRoot::ClassesRoot},
        {TRemovalStep::DeleteKey, L"Wow6432Node\\CLSID\\{AAAAAAAA-2222-3333-4444-555555555555}",
            TRegistryRoot::ClassesRoot, View64},
        {TRemovalStep::DeleteKey, L"SOFTWARE\\classes\\Kelto.Document", TRegistryRoot::CurrentUser},
        {TRemovalStep::DeleteKey, L"SOFTWARE\\Classes\\TypeLib\\{BBBBBBBB-2222-3333-4444-555555555555}",
            TRegistryRoot::LocalMachine},
        {TRemovalStep::DeleteKey, L"Software\\MozillaPlugins\\@kelto.it/App", TRegistryRoot::CurrentUser},
        {TRemovalStep::DeleteKey, L"S-1-5-21-1-2-3-1002_Classes\\Kelto.Viewer", TRegistryRoot::Users, View64},
        {TRemovalStep::ProfileNotLoaded, L"S-1-5-21-1-2-3-1003", TRegistryRoot::None, ProcessView, L"x"},
    };
    // From the cases: an HKCR key also counts under HKLM SOFTWARE\Classes, with Wow6432Node in
    // either place, and in any user's classes hive or Software\Classes, with or without
    // Wow6432Node before CLSID. An HKCU key counts under S-1-5-18 and the HKLM classes, but never
    // under HKEY_CURRENT_USER.
    const struct {
        const wchar_t* Key;
        bool Suite;
    } Cases[] = {
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}", true},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\clsid\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", true},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Wow6432Node\\CLSID\\{11111111-2222-3333-4444-555555555555}", true},
        {L"HKEY_USERS\\S-1-5-21-1-2-3-1001_Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}", true},
        {L"HKEY_USERS\\S-1-5-21-1-2-3-1001\\Software\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}", true},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Wow6432Node\\CLSID\\{AAAAAAAA-2222-3333-4444-555555555555}", true},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{AAAAAAAA-2222-3333-4444-555555555555}", true},
        {L"HKEY_USERS\\S-1-5-18\\SOFTWARE\\Classes\\Kelto.Document\\shell", true},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Kelto.Document", true},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Wow6432Node\\TypeLib\\{BBBBBBBB-2222-3333-4444-555555555555}", true},
        {L"HKEY_USERS\\S-1-5-18\\Software\\MozillaPlugins\\@kelto.it/App", true},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Classes\\TypeLib\\{BBBBBBBB-2222-3333-4444-555555555555}", true},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}", true},
        // Elsewhere: other identifiers, a sibling that shares the name's beginning, the
        // key's parent, places the removal never touches.
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555556}", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}x", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Software\\MozillaPlugins\\@kelto.it/App", false},
        {L"HKEY_LOCAL_MACHINE\\CLSID\\{11111111-2222-3333-4444-555555555555}", false},
        {L"HKEY_USERS\\CLSID\\{11111111-2222-3333-4444-555555555555}", false},
        {L"HKEY_CURRENT_USER\\Software\\Classes\\Kelto.Document", false},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\C:\\x.ocx", false},
        // A profile's classes hive: the key a removal deletes there, nothing beside it, never
        // under the name the cleaner loads a hive as, nor outside the hive's own root.
        {L"HKEY_USERS\\S-1-5-21-1-2-3-1002_Classes\\Kelto.Viewer\\CLSID", true},
        {L"HKEY_USERS\\S-1-5-21-1-2-3-1002_Classes\\Kelto.Viewer2", false},
        {L"HKEY_USERS\\S-1-5-21-1-2-3-1002_Classes\\Other.Viewer", false},
        {L"HKEY_USERS\\KeltoCleaner-S-1-5-21-1-2-3-1001\\CLSID\\{11111111-2222-3333-4444-555555555555}", false},
        {L"HKEY_USERS\\S-1-5-21-1-2-3-1001_Classes\\Software\\CLSID\\{11111111-2222-3333-4444-555555555555}", false},
        {L"HKEY_USERS\\S-1-5-21-1-2-3-1003", false},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(IsSuiteKeyPath(Case.Key, Plan), Case.Suite) << std::string(Case.Key, Case.Key + wcslen(Case.Key));
}
