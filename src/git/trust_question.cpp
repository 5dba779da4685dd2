/*
 * Builds the two native questions, trust and clone, as filled QuestionRequest values; nothing here
 * shows a dialog or reads the disk. Two kinds of text meet in them: fixed words picked from a
 * constant table by language code, and a path or address that comes from outside. The second kind
 * goes through shown_chars, which turns it into a list with one printable entry per character.
 * Shortening works on that list and not on bytes, so a cut can't split an escape or a multi-byte
 * character. The functions share no mutable state and can be called in any order.
 */
#include "git/trust_question.hpp"

#include "core/utf8.hpp"
#include "git/git_programs.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace rizu {
namespace {

// Characters that reorder, join or break the text around them without showing themselves.
bool invisible_format(char32_t c) {
    // The ranges include both ends. A direction override such as U+202E inside a folder name would
    // make the letters after it read backwards, so the user would approve a name other than the
    // one on disk.
    return c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB);
}

// Each character of `text` as it is shown, one entry per character: bytes that are not UTF-8
// and backslashes as utf8_escaped writes them, characters that do not show themselves escaped.
std::vector<std::string> shown_chars(std::string_view text) {
    std::vector<std::string> out;
    char buf[12];
    for (const Utf8Char& ch : utf8_chars(text)) {
        if (!ch.valid) {
            out.push_back(utf8_escaped(ch.bytes));
        } else if (ch.code == '\n') {
            out.emplace_back("\\n");
        } else if (ch.code == '\r') {
            out.emplace_back("\\r");
        } else if (ch.code == '\t') {
            out.emplace_back("\\t");
        } else if (ch.code < 0x20 || (ch.code >= 0x7F && ch.code < 0xA0) || invisible_format(ch.code)) {
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(ch.code));
            out.emplace_back(buf);
        } else {
            // Doubling the backslash keeps escapes unambiguous: a folder whose name really holds a
            // backslash and an "n" shows as "\\n", while one holding a newline shows as "\n".
            out.push_back(utf8_escaped(ch.bytes));  // a backslash doubled
        }
    }
    return out;
}

// Joins the entries from `from` up to but not including `to`; an empty range gives an empty
// string. The index isn't checked, so `to` must not exceed chars.size().
std::string joined(const std::vector<std::string>& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += chars[i];
    return out;
}

// The question's words in each language of the interface, by the code the interface names it by.
struct TrustWords {
    // Rows fill these fields by position and all have the same type, so two swapped texts still
    // compile, and a row that is one short leaves `no` empty.
    std::string_view code, title, ask, detail, yes, no;
};

// English must stay the first row, since words_for falls back to it. The detail texts state what
// the editor does before and after trust, so a change in that behaviour has to reach each language
// here. They are passed on unescaped, which is why their "\n\n" remains a real paragraph break.
constexpr TrustWords kTrustWords[] = {
    {"en", "Trust this repository?", "Do you trust the git repository in this folder?",
     "A repository's settings and hooks can run programs on this computer. Until you trust it, the editor runs no "
     "git command in it: no status, no history, no commit, no fetch. Even once trusted, settings that would run files inside the "
     "repository stay off. Its hooks and filters run for the git work you do in the editor; the editor itself writes "
     "only documents there.\n\nTrust it only if you know where it comes "
     "from.",
     "Trust", "Don't Trust"},
    {"pt-br", "Confiar neste repositório?", "Você confia no repositório git desta pasta?",
     "As configurações e os hooks de um repositório podem executar programas neste computador. "
     "Até que você confie nele, o editor não executa nenhum comando git nele: nem status, nem "
     "histórico, nem commit, nem fetch. Mesmo depois disso, as configurações que executariam arquivos de "
     "dentro do repositório continuam desativadas. Os hooks e filtros dele são executados no trabalho com git que "
     "você fizer no editor; o próprio editor grava ali apenas documentos.\n\nConfie nele somente se souber de onde ele vem.",
     "Confiar", "Não confiar"},
    {"de", "Diesem Repository vertrauen?", "Vertrauen Sie dem Git-Repository in diesem Ordner?",
     "Die Einstellungen und Hooks eines Repositorys können Programme auf diesem Computer ausführen. "
     "Solange Sie ihm nicht vertrauen, führt der Editor darin keinen Git-Befehl aus: keinen Status, keinen "
     "Verlauf, keinen Commit, keinen Fetch. Auch danach bleiben Einstellungen, die Dateien im Repository "
     "ausführen würden, abgeschaltet. Seine Hooks und Filter laufen bei der Git-Arbeit, die Sie im Editor erledigen; "
     "der Editor selbst schreibt dort nur Dokumente.\n\nVertrauen Sie ihm nur, wenn Sie wissen, woher es stammt.",
     "Vertrauen", "Nicht vertrauen"},
    {"nl", "Deze repository vertrouwen?", "Vertrouw je de git-repository in deze map?",
     "De instellingen en hooks van een repository kunnen programma's op deze computer uitvoeren. Zolang je de "
     "repository niet vertrouwt, voert de editor er geen enkele git-opdracht in uit: geen status, geen "
     "geschiedenis, geen commit, geen fetch. Ook daarna blijven instellingen die bestanden in de repository "
     "zouden uitvoeren uitgeschakeld. De hooks en filters ervan draaien bij het git-werk dat je in de editor doet; de "
     "editor zelf schrijft daar alleen documenten.\n\nVertrouw de repository alleen als je weet waar die vandaan komt.",
     "Vertrouwen", "Niet vertrouwen"},
    {"pl", "Zaufać temu repozytorium?", "Czy ufasz repozytorium git w tym folderze?",
     "Ustawienia i hooki repozytorium mogą uruchamiać programy na tym komputerze. Dopóki mu nie "
     "zaufasz, edytor nie uruchamia w nim żadnego polecenia git: ani statusu, ani historii, ani commita, ani "
     "fetch. Nawet wtedy ustawienia, które uruchamiałyby pliki z wnętrza repozytorium, pozostają "
     "wyłączone. Jego hooki i filtry działają przy pracy z git wykonywanej w edytorze; sam edytor zapisuje tam tylko "
     "dokumenty.\n\nZaufaj mu tylko wtedy, gdy wiesz, skąd pochodzi.",
     "Zaufaj", "Nie ufaj"},
    {"es", "¿Confiar en este repositorio?", "¿Confías en el repositorio git de esta carpeta?",
     "La configuración y los hooks de un repositorio pueden ejecutar programas en este equipo. Hasta que "
     "confíes en él, el editor no ejecuta ningún comando git en él: ni estado, ni historial, "
     "ni commit, ni fetch. Incluso entonces, los ajustes que ejecutarían archivos de dentro del "
     "repositorio siguen desactivados. Sus hooks y filtros se ejecutan en el trabajo con git que hagas en el editor; "
     "el propio editor solo escribe documentos allí.\n\nConfía en él solo si sabes de dónde procede.",
     "Confiar", "No confiar"},
};

// The clone question's words in each language: `ask` names an address elsewhere, `ask_local` one
// on this computer (a folder, a file:// address, a bundle file); `into` comes before the folder.
struct CloneWords {
    // As in TrustWords, position alone decides the meaning. `ask` and `ask_local` stand side by
    // side and only one of them is used per question, so swapping them would call a remote address
    // one on this computer.
    std::string_view code, title, ask, ask_local, into, detail, yes, no;
};

// The last sentence of each detail text names the cancel button, so it must match the row's `no`
// label: "Cancel" in English, "Abbrechen" in German.
constexpr CloneWords kCloneWords[] = {
    {"en", "Clone this repository?", "Do you want to clone the git repository at this address?",
     "Do you want to clone the git repository at this address on this computer?", "It will be copied into this new folder:",
     "The editor fetches the repository's files into the new folder and trusts the repository it makes: its settings "
     "and hooks can then run programs on this computer as you work with git in it. Clone only from a place you know; "
     "Cancel fetches nothing and makes no folder.",
     "Clone", "Cancel"},
    {"pt-br", "Clonar este repositório?", "Você quer clonar o repositório git deste endereço?",
     "Você quer clonar o repositório git deste endereço neste computador?", "Ele será copiado para esta nova pasta:",
     "O editor busca os arquivos do repositório para a nova pasta e confia no repositório que criar: as configurações e "
     "os hooks dele poderão então executar programas neste computador enquanto você trabalha com git nele. Clone "
     "somente de um lugar que você conhece; Cancelar não busca nada e não cria nenhuma pasta.",
     "Clonar", "Cancelar"},
    {"de", "Dieses Repository klonen?", "Möchten Sie das Git-Repository unter dieser Adresse klonen?",
     "Möchten Sie das Git-Repository unter dieser Adresse auf diesem Computer klonen?",
     "Es wird in diesen neuen Ordner kopiert:",
     "Der Editor holt die Dateien des Repositorys in den neuen Ordner und vertraut dem Repository, das er anlegt: Seine "
     "Einstellungen und Hooks können dann Programme auf diesem Computer ausführen, während Sie darin mit Git arbeiten. "
     "Klonen Sie nur von einem Ort, den Sie kennen; Abbrechen holt nichts und legt keinen Ordner an.",
     "Klonen", "Abbrechen"},
    {"nl", "Deze repository klonen?", "Wil je de git-repository op dit adres klonen?",
     "Wil je de git-repository op dit adres op deze computer klonen?", "Ze wordt gekopieerd naar deze nieuwe map:",
     "De editor haalt de bestanden van de repository op in de nieuwe map en vertrouwt de repository die hij maakt: de "
     "instellingen en hooks ervan kunnen dan programma's op deze computer uitvoeren terwijl je er met git in werkt. "
     "Kloon alleen van een plek die je kent; Annuleren haalt niets op en maakt geen map.",
     "Klonen", "Annuleren"},
    {"pl", "Sklonować to repozytorium?", "Czy chcesz sklonować repozytorium git spod tego adresu?",
     "Czy chcesz sklonować repozytorium git spod tego adresu na tym komputerze?",
     "Zostanie skopiowane do tego nowego folderu:",
     "Edytor pobierze pliki repozytorium do nowego folderu i zaufa repozytorium, które utworzy: jego ustawienia i hooki "
     "będą mogły wtedy uruchamiać programy na tym komputerze podczas pracy z git w nim. Klonuj tylko z miejsca, które "
     "znasz; Anuluj niczego nie pobiera i nie tworzy folderu.",
     "Klonuj", "Anuluj"},
    {"es", "¿Clonar este repositorio?", "¿Quieres clonar el repositorio git de esta dirección?",
     "¿Quieres clonar el repositorio git de esta dirección en este equipo?", "Se copiará en esta carpeta nueva:",
     "El editor descarga los archivos del repositorio en la carpeta nueva y confía en el repositorio que crea: su "
     "configuración y sus hooks podrán ejecutar programas en este equipo mientras trabajas con git en él. Clona solo "
     "desde un lugar que conozcas; Cancelar no descarga nada y no crea ninguna carpeta.",
     "Clonar", "Cancelar"},
};

// The words of `table` for the language whose code is `language`; English (the first) for any other.
template <typename Words, std::size_t N>
const Words& words_for(const Words (&table)[N], std::string_view language) {
    // The match is exact, case included: "pt-br" finds its row, while "pt-BR" or an empty code
    // gets English. The array size is deduced from the table, so a new row needs no other change.
    for (const Words& w : table)
        if (w.code == language) return w;
    return table[0];
}

}  // namespace

// Splits at the last slash, shortens the name first, then the start if the whole is still too
// long. The limit is a goal and not a hard bound, because a minimum of the start is kept even when
// there is no room for it.
std::string shown_path(std::string_view path, std::size_t limit) {
    const auto slash = path.find_last_of('/');
    // The head keeps its slash, so head and name put together give the whole path again. Without a
    // slash the head is empty and everything counts as the name. Cutting at this byte before
    // decoding is sound because UTF-8 never uses it inside a longer character.
    const std::string_view head = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
    const std::vector<std::string> start = shown_chars(head), whole_name = shown_chars(path.substr(head.size()));
    // A long name keeps its first and last characters: it tells which folder, not what to do.
    std::string name = joined(whole_name, 0, whole_name.size());
    std::size_t name_size = whole_name.size();
    if (name_size > kShownNameLimit) {
        // The ellipsis takes one of the 48 places: 24 characters in front, 23 at the back. A name
        // of 60 loses the 13 in its middle. As the name has at least 49 entries here, the two
        // parts can't overlap.
        const std::size_t front = kShownNameLimit / 2, back = kShownNameLimit - front - 1;
        name = joined(whole_name, 0, front) + "\xE2\x80\xA6" +
               joined(whole_name, whole_name.size() - back, whole_name.size());
        name_size = kShownNameLimit;
    }
    if (start.size() + name_size <= limit) return joined(start, 0, start.size()) + name;
    // Some of the start stays even beside a name that takes the whole room: it tells where it is.
    constexpr std::size_t kLeastStart = 16;
    // With limit 100, a name of 48 and a start of 80, room is 50, and 50 + 2 + 48 fills the limit
    // exactly. The comparison comes first because the sizes are unsigned: a name larger than the
    // limit would otherwise wrap round to a huge room.
    const std::size_t room = limit > name_size + 2 ? limit - name_size - 2 : 0;  // "…/" takes two
    const std::size_t keep = std::min(start.size(), std::max(room, kLeastStart));
    // Reached only through the minimum of 16: a start that fitted in room would have returned
    // above. With limit 24, a start of 10 and a name of 20, all 30 characters are shown, since
    // there is nothing to cut.
    if (keep == start.size()) return joined(start, 0, start.size()) + name;
    return joined(start, 0, keep) + "\xE2\x80\xA6/" + name;
}

// Escapes without any limit, for text where a cut could hide what matters: the server part of an
// address and the folder a clone will make.
std::string shown_whole_path(std::string_view path) {
    const std::vector<std::string> chars = shown_chars(path);
    return joined(chars, 0, chars.size());
}

// Splits the address where the server part ends and lets shown_path shorten only what follows. A
// local address has no server and is treated as a plain path.
std::string shown_address(std::string_view address, std::size_t limit) {
    if (shell::local_path(std::string(address))) return shown_path(address, limit);
    std::size_t server = address.find("://");
    server = server == std::string_view::npos ? address.find(':') : address.find('/', server + 3);
    // With no path after the server there is nothing that may be shortened, so the address is
    // shown whole, even past the limit.
    if (server == std::string_view::npos) return shown_whole_path(address);
    const std::string front = shown_whole_path(address.substr(0, server));
    // The front is measured in bytes after escaping, so escapes there use up room at their full
    // width. A front of 90 leaves 10, which the next line raises to 24 so that a long server can't
    // squeeze the path away.
    const std::size_t room = limit > front.size() ? limit - front.size() : 0;
    return front + shown_path(address.substr(server), std::max<std::size_t>(room, 24));
}

// Only the path is escaped and quoted; the other texts come straight from the table. The copies
// into strings leave the request independent of `language` and `repo`.
QuestionRequest trust_question(const std::string& repo, std::string_view language) {
    const TrustWords* words = &words_for(kTrustWords, language);
    QuestionRequest q;
    q.kind = "warning";
    q.title = std::string(words->title);
    q.message = std::string(words->ask);
    q.subject = "\"" + shown_path(repo) + "\"";
    q.detail = std::string(words->detail);
    q.yes_label = std::string(words->yes);
    q.no_label = std::string(words->no);
    q.guarded = true;
    return q;
}

}  // namespace rizu

namespace rizu {

// The same local_path test picks the wording here and the way shown_address cuts, so the sentence
// and the address below it agree. The address may be shortened after its server, but the folder is
// shown whole.
QuestionRequest clone_question(const std::string& address, const std::string& folder, std::string_view language) {
    const CloneWords& words = words_for(kCloneWords, language);
    QuestionRequest q;
    q.kind = "warning";
    q.title = std::string(words.title);
    q.message = std::string(shell::local_path(address) ? words.ask_local : words.ask);
    q.subject = "\"" + shown_address(address) + "\"";
    q.second_words = std::string(words.into);
    q.second_subject = "\"" + shown_whole_path(folder) + "\"";
    q.detail = std::string(words.detail);
    q.yes_label = std::string(words.yes);
    q.no_label = std::string(words.no);
    q.guarded = true;
    return q;
}

}  // namespace rizu
