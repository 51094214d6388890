// The OS layer's name patterns: '*' matches any run, '?' any one character,
// nothing else is special (the directory enumerations of every platform
// share it, so a pattern selects the same names everywhere).
#ifndef TAVU_OSAL_WILDCARD_H
#define TAVU_OSAL_WILDCARD_H

namespace tavu_osal {

// Iterative, with one back-track point per '*'.
inline bool wildcardMatch(const char *pat, const char *name) {
    const char *starPat = nullptr;
    const char *starName = nullptr;
    while (*name != '\0') {
        if (*pat == '*') {
            starPat = ++pat;
            starName = name;
        } else if (*pat == '?' || *pat == *name) {
            pat++;
            name++;
        } else if (starPat != nullptr) {
            pat = starPat;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pat == '*') pat++;
    return *pat == '\0';
}

} // namespace tavu_osal

#endif
