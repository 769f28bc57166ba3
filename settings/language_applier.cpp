#include "language_applier.h"

void ApplyLanguage(const LanguageWindows& /*windows*/) {}
