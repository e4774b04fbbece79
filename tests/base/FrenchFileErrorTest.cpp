/*
 * Checks that FrenchFileError turns errno codes into French sentences. The common disk and
 * permission causes give fixed texts, and no code from 1 to 133 gives the C library's own strerror
 * text. The Qt permissions error reads like EACCES.
 */
#include "base/FrenchFileError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace tavrel {
namespace {

TEST(FrenchFileError, TheUsualCausesReadInFrench) {
    // EACCES and EPERM share one text.
    const struct {
        int error;
        const char* text;
    } usual[] = {
        {ENOSPC, "le disque est plein"},
        {EDQUOT, "le quota d'espace disque est dépassé"},
        {EACCES, "accès refusé"},
        {EPERM, "accès refusé"},
        {EROFS, "le disque est en lecture seule"},
        {EIO, "erreur d'entrée-sortie du disque"},
        {EFBIG, "le fichier dépasse la taille permise"},
    };
    for (const auto& u : usual) EXPECT_EQ(FrenchFileError(u.error), QString::fromUtf8(u.text));
    // Nothing falls through to the C library's English.
    for (int error = 1; error < 134; ++error)
        EXPECT_NE(FrenchFileError(error), QString::fromLocal8Bit(std::strerror(error))) << error;
    EXPECT_EQ(FrenchFileError(QFileDevice::PermissionsError), QStringLiteral("accès refusé"));
}

}  // namespace
}  // namespace tavrel
