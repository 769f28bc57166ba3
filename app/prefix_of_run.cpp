// Chooses the Wine prefix of this run and makes it the one in use.

#include "prefix_of_run.h"

#include "message_texts.h"
#include "qt_text.h"
#include "settings_file.h"
#include "wine_prefixes.h"

PrefixOfRun UsePrefixOfRun(const std::string& commandLinePrefix) {
    SettingsFile settings;
    const std::string stored = settings.WinePrefix();
    settings.Free();
    const PrefixChoice choice = ChoosePrefixFor(commandLinePrefix, stored);
    PrefixOfRun result;
    result.folder = choice.prefix;
    const bool named =
        choice.source == PrefixSource::CommandLine || choice.source == PrefixSource::Environment;
    if (named && !IsWinePrefix(choice.prefix)) {
        result.problem = PrefixProblem::NoWinePrefix;
        result.fromEnvironment = choice.source == PrefixSource::Environment;
        return result;
    }
    if (choice.source == PrefixSource::StoredGone) {
        result.problem = PrefixProblem::ChosenPrefixGone;
    } else {
        result.folder.clear();
    }
    UseWinePrefix(choice.prefix);
    return result;
}

std::string PrefixOfRunMessage(const PrefixOfRun& run) {
    const std::string folder = PathText(run.folder);
    switch (run.problem) {
        case PrefixProblem::NoWinePrefix:
            // "Der Ordner X [aus WINEPREFIX] ist keine Wine-Umgebung: er
            // enthält keine user.reg und system.reg.", as the prefix dialog
            // says it.
            return TextWith("#p11", run.fromEnvironment ? TextWith("#p16", folder) : folder) + " " +
                   Texts().Get("#p15");
        case PrefixProblem::ChosenPrefixGone:
            return TextWith("#p17", folder);
        case PrefixProblem::None:
            break;
    }
    return {};
}
