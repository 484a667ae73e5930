// The Italian texts of the program's command line, of the removal's report and of its undo,
// as they are looked up in the catalogues (locale/*.po): every one goes through the
// program's translation before it is shown or written. Placeholders are those of
// Format: %s a text, %d a number, filled in the order written.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/Format.h"

namespace kc::cleaner {

// AText translated, with the arguments put in its placeholders (texts as UTF-8). A text
// that is not in the catalogue in use stays Italian.
std::wstring TranslatedText(std::wstring_view AText, std::initializer_list<kclog::TFormatArg> AArgs = {});

namespace texts {

// --- report.txt, one line per action ---------------------------------------------------
inline constexpr std::wstring_view Unregistered = L"Deregistrato: %s";
inline constexpr std::wstring_view UnregisterFailed = L"Deregistrazione non riuscita: %s (%s)";
inline constexpr std::wstring_view Deleted = L"Eliminato: %s";
inline constexpr std::wstring_view DeleteFailed = L"Eliminazione non riuscita: %s (%s)";
inline constexpr std::wstring_view KeyDeleted = L"Chiave eliminata: %s";
inline constexpr std::wstring_view KeyDeleteFailed = L"Eliminazione della chiave non riuscita: %s (%s)";
// A user profile whose classes hive could not be loaded: its keys were not searched (the
// profile's identifier, then the hive file and why).
inline constexpr std::wstring_view ProfileNotCleaned = L"Profilo utente non pulito: %s (%s)";
inline constexpr std::wstring_view UninstallerStarted = L"Programma di disinstallazione avviato: %s";
inline constexpr std::wstring_view UninstallerEnded =
    L"Programma di disinstallazione avviato: %s (codice di uscita %d)";
inline constexpr std::wstring_view UninstallerFailed = L"Avvio del programma di disinstallazione non riuscito: %s (%s)";
inline constexpr std::wstring_view Refused = L"Non eseguito perch\u00e9 non sicuro: %s (%s)";
inline constexpr std::wstring_view BackupFailed = L"Copia di sicurezza non riuscita, elemento non rimosso: %s (%s)";
// A found file held open by another process: it goes at the next restart (the second
// form names the processes that hold it).
inline constexpr std::wstring_view Scheduled = L"File in uso, sar\u00e0 eliminato al prossimo riavvio: %s";
inline constexpr std::wstring_view ScheduledHeldBy =
    L"File in uso, sar\u00e0 eliminato al prossimo riavvio: %s (aperto da %s)";
// After the summary: what the same search finds again once the removal is over (files
// left to the next restart aside), one line per item and the count as the last line.
inline constexpr std::wstring_view LeftItem = L"Ancora presente dopo la rimozione: %s";
inline constexpr std::wstring_view LeftCount = L"Rimasti dopo la rimozione: %d";
inline constexpr std::wstring_view RemovalSummary =
    L"Riepilogo: deregistrati %d, file eliminati %d, chiavi eliminate %d, programmi di disinstallazione avviati %d, "
    L"non eseguiti perch\u00e9 non sicuri %d, non riusciti %d, non rimossi senza copia di sicurezza %d.";
inline constexpr std::wstring_view NotAdministrator =
    L"Il programma non \u00e8 stato avviato con i diritti di amministratore: non \u00e8 stato fatto nulla.";
// Another run holds the machine's run lock (the wizard shows it too).
inline constexpr std::wstring_view AnotherRun =
    L"Un'altra esecuzione di KeltoCleaner \u00e8 in corso su questo computer: non \u00e8 stato fatto nulla.";
// The last line before the summary when the run stopped on an error: what went wrong.
inline constexpr std::wstring_view RunStopped = L"Esecuzione interrotta da un errore: %s";

// --- /DETECT: the one line on standard output -----------------------------------------------
inline constexpr std::wstring_view DetectNothingLeft = L"Non resta nulla della suite.";
inline constexpr std::wstring_view DetectSomethingLeft =
    L"Resta qualcosa della suite: file %d, chiavi del registro %d, programmi di disinstallazione %d.";

// Registry views, after a key's path: the program's own view, and the two named views.
inline constexpr std::wstring_view ProcessViewName = L"vista predefinita";
inline constexpr std::wstring_view View64Name = L"vista a 64 bit";
inline constexpr std::wstring_view View32Name = L"vista a 32 bit";

// --- restore.txt --------------------------------------------------------------------------
inline constexpr std::wstring_view FileRestored = L"Ripristinato: %s";
inline constexpr std::wstring_view FileKeptNewer = L"Non ripristinato, il file presente \u00e8 pi\u00f9 recente: %s";
inline constexpr std::wstring_view FileRestoreFailed = L"Ripristino non riuscito: %s (%s)";
inline constexpr std::wstring_view KeyRestored = L"Chiave ripristinata: %s";
inline constexpr std::wstring_view KeyRestoreFailed = L"Ripristino della chiave non riuscito: %s (%s)";
inline constexpr std::wstring_view BackupUnreadable = L"Il file %s non \u00e8 leggibile: %s";
inline constexpr std::wstring_view RestoreSummary =
    L"Riepilogo: file ripristinati %d, file non ripristinati perch\u00e9 pi\u00f9 recenti %d, chiavi ripristinate %d, "
    L"non riusciti %d.";

// --- Message boxes ------------------------------------------------------------------------
// After a removal in which something failed, was refused or could not be backed up.
inline constexpr std::wstring_view RemovalIncomplete =
    L"La rimozione \u00e8 terminata, ma non tutto \u00e8 andato a buon fine: non riusciti %d, non eseguiti perch\u00e9 "
    L"non sicuri %d, non rimossi senza copia di sicurezza %d.\n\nIl resoconto e la copia di sicurezza sono nella "
    L"cartella:\n%s";
// After a removal that left files held open to the next restart: their count and the folder.
inline constexpr std::wstring_view RestartNeeded =
    L"La rimozione sar\u00e0 completata al prossimo riavvio del computer: file in uso %d.\n\nIl resoconto e la "
    L"copia di sicurezza sono nella cartella:\n%s";
// Added to the message of an incomplete removal: what the search found again, and the files
// that go at the next restart.
inline constexpr std::wstring_view LeftNote = L"Rimasti dopo la rimozione: %d.";
inline constexpr std::wstring_view RestartNote =
    L"File in uso che saranno eliminati al prossimo riavvio del computer: %d.";
inline constexpr std::wstring_view RestoreDone =
    L"Il ripristino \u00e8 terminato: file ripristinati %d, chiavi ripristinate %d.\n\nIl resoconto \u00e8 nella "
    L"cartella:\n%s";
inline constexpr std::wstring_view RestoreIncomplete =
    L"Il ripristino \u00e8 terminato, ma non tutto \u00e8 stato ripristinato: non riusciti %d, file non ripristinati "
    L"perch\u00e9 pi\u00f9 recenti %d.\n\nIl resoconto \u00e8 nella cartella:\n%s";
// A line of restore.txt: what the removal folder does not vouch for is not put back.
inline constexpr std::wstring_view RestoreRefused =
    L"Non ripristinato, non garantito dalla copia di sicurezza: %s (%s)";
// A removal folder of an earlier version, without manifest.txt.
inline constexpr std::wstring_view NoManifest =
    L"La cartella %s \u00e8 di una versione precedente di KeltoCleaner: senza l'elenco verificabile di ci\u00f2 "
    L"che contiene (manifest.txt) non viene ripristinata.";
// /RESTORE=latest on a machine without any removal.
inline constexpr std::wstring_view NoRemovalYet = L"Nessuna rimozione da ripristinare in %s.";
inline constexpr std::wstring_view NotARemovalFolder =
    L"La cartella %s non contiene una rimozione di KeltoCleaner da ripristinare.";

// --- The command line ---------------------------------------------------------------------
inline constexpr std::wstring_view UnknownSwitch = L"Opzione sconosciuta: %s";
inline constexpr std::wstring_view UnexpectedArgument = L"Argomento inatteso: %s";
inline constexpr std::wstring_view ValueMissing = L"L'opzione %s richiede un valore.";
inline constexpr std::wstring_view ValueNotTaken = L"L'opzione %s non accetta un valore.";
inline constexpr std::wstring_view SwitchRepeated = L"L'opzione %s \u00e8 indicata pi\u00f9 di una volta.";
inline constexpr std::wstring_view ComponentsWithFolder =
    L"Le opzioni /COMPONENTS e /FOLDER non possono essere usate insieme.";
inline constexpr std::wstring_view RestoreWithSearch = L"L'opzione /RESTORE non pu\u00f2 essere usata con %s.";
inline constexpr std::wstring_view SearchWithoutSilent = L"L'opzione %s pu\u00f2 essere usata solo con /S.";
inline constexpr std::wstring_view ReportWithoutRun =
    L"L'opzione /REPORT pu\u00f2 essere usata solo con /S, /RESTORE o /?.";
inline constexpr std::wstring_view UnknownComponent = L"Componente sconosciuto: %s";
// A path of /FOLDER, /REPORT or /RESTORE that depends on the current folder, which a
// deployment tool does not choose: the switch, then the path as written.
inline constexpr std::wstring_view PathNotAbsolute =
    L"L'opzione %s richiede un percorso assoluto (C:\\... o \\\\server\\condivisione\\...): %s";
// A /REPORT whose file or folder is a link (a reparse point): the copy would be written
// wherever the link leads.
inline constexpr std::wstring_view ReportThroughLink =
    L"Il percorso %s indicato con /REPORT passa per un collegamento: non \u00e8 stato fatto nulla.";
// A /FOLDER that names nothing, or a file, on the machine it runs on.
inline constexpr std::wstring_view FolderNotFound =
    L"Il percorso %s indicato con /FOLDER non \u00e8 una cartella esistente.";
inline constexpr std::wstring_view BadCommandLine = L"Riga di comando non valida: %s";
inline constexpr std::wstring_view Usage =
    L"Uso:\n"
    L"KeltoCleaner.exe\n"
    L"KeltoCleaner.exe /S [/COMPONENTS=<componenti>] [/FOLDER=<cartella>] [/REPORT=<file>]\n"
    L"KeltoCleaner.exe /DETECT [/COMPONENTS=<componenti>] [/FOLDER=<cartella>] [/REPORT=<file>]\n"
    L"KeltoCleaner.exe /RESTORE=<cartella di una rimozione> [/S] [/REPORT=<file>]\n"
    L"KeltoCleaner.exe /?\n"
    L"\n"
    L"Senza opzioni si apre la procedura guidata.\n"
    L"/S: rimozione senza finestre, con la ricerca rapida, una copia di sicurezza e un resoconto.\n"
    L"/DETECT: la ricerca di /S senza rimuovere nulla; scrive una riga sull'output standard.\n"
    L"/COMPONENTS: cerca solo i componenti indicati, separati da virgole, con i nomi della pagina di scelta "
    L"(KeltoReader ActiveX, KeltoWebComponents, 2.1, 2.3, 2.4, 2.5, 2.7, 2.8).\n"
    L"/FOLDER: cerca nella cartella indicata.\n"
    L"/REPORT: scrive una copia del resoconto nel file indicato (in JSON se il nome finisce con .json).\n"
    L"/RESTORE: rimette al loro posto i file e le chiavi salvati da una rimozione.\n"
    L"/?: mostra questo testo.\n"
    L"\n"
    L"Codici di uscita: 0 non resta nulla della suite; 1 qualcosa non \u00e8 riuscito o non \u00e8 stato eseguito "
    L"(vedere il resoconto), con /DETECT resta qualcosa della suite; 2 riga di comando non valida; 3 programma "
    L"avviato senza i diritti di amministratore; 1618 un'altra esecuzione \u00e8 in corso, non \u00e8 stato fatto "
    L"nulla; 3010 la rimozione sar\u00e0 completata al prossimo riavvio del computer.";
// The paragraph after the usage on the paths the switches take.
inline constexpr std::wstring_view UsagePaths =
    L"I percorsi di /FOLDER, /REPORT e /RESTORE devono essere assoluti (C:\\... o \\\\server\\condivisione\\...); "
    L"la cartella di /FOLDER deve esistere.";
// --- Why a found file will not be executed (Refusal.h) --------------------------------------
// The results page's line below the file's, with the short reason; the report puts the
// short reason before the detail of its line.
inline constexpr std::wstring_view NotExecutedMark = L"Non verr\u00e0 eseguito: %s";
inline constexpr std::wstring_view RefusalChanged = L"cambiato dopo la ricerca";
inline constexpr std::wstring_view RefusalNetworkVolume = L"su un disco di rete";
inline constexpr std::wstring_view RefusalLink = L"percorso attraverso un collegamento";
inline constexpr std::wstring_view RefusalOwner = L"proprietario non attendibile";
inline constexpr std::wstring_view RefusalOthersMayChange = L"modificabile da altri utenti";
inline constexpr std::wstring_view RefusalUnverifiable = L"permessi non verificabili";
inline constexpr std::wstring_view RefusalUntrusted = L"non considerato sicuro";
// Every text above, for the checks that each catalogue translates them all.
inline constexpr std::array All{
    Unregistered,
    UnregisterFailed,
    Deleted,
    DeleteFailed,
    KeyDeleted,
    KeyDeleteFailed,
    ProfileNotCleaned,
    UninstallerStarted,
    UninstallerEnded,
    UninstallerFailed,
    Refused,
    BackupFailed,
    Scheduled,
    ScheduledHeldBy,
    LeftItem,
    LeftCount,
    RemovalSummary,
    NotAdministrator,
    AnotherRun,
    RunStopped,
    DetectNothingLeft,
    DetectSomethingLeft,
    ProcessViewName,
    View64Name,
    View32Name,
    FileRestored,
    FileKeptNewer,
    FileRestoreFailed,
    KeyRestored,
    KeyRestoreFailed,
    BackupUnreadable,
    RestoreSummary,
    RemovalIncomplete,
    RestartNeeded,
    LeftNote,
    RestartNote,
    RestoreDone,
    RestoreIncomplete,
    NotARemovalFolder,
    RestoreRefused,
    NoManifest,
    NoRemovalYet,
    UnknownSwitch,
    UnexpectedArgument,
    ValueMissing,
    ValueNotTaken,
    SwitchRepeated,
    ComponentsWithFolder,
    RestoreWithSearch,
    SearchWithoutSilent,
    ReportWithoutRun,
    UnknownComponent,
    PathNotAbsolute,
    ReportThroughLink,
    FolderNotFound,
    BadCommandLine,
    Usage,
    UsagePaths,
    NotExecutedMark,
    RefusalChanged,
    RefusalNetworkVolume,
    RefusalLink,
    RefusalOwner,
    RefusalOthersMayChange,
    RefusalUnverifiable,
    RefusalUntrusted,
};

} // namespace texts

} // namespace kc::cleaner
