/*
 * Builds the messages the video view shows when no picture can be displayed: a fixed heading
 * followed by a text chosen by code and built from the file's name and codec. Codes 1 to 5
 * describe the file itself. Codes 6 to 8 share one wording for a missing decoder and differ only
 * in the line about sound. Code 9 names the file by its short name.
 */
#include "ui/main/VideoMessages.h"

#include "avi/AviFichier.h"

namespace tavrel {

namespace {

// Wraps text in straight double quotes, e.g. dvsd gives "dvsd".
QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// "Le fichier<br><br><b><color blue>name</color></b>" and what follows.
QString AboutFile(const QString& name, const QString& rest) {
    return QStringLiteral("Le fichier<br><br><b><color blue>") + name +
           QStringLiteral("</color></b>") + rest;
}

QString NoDecoder(const QString& codec, const QString& audio) {
    return QStringLiteral(
               "Aucun filtre GStreamer présent sur votre système ne sait rendre le<br><B><COLOR "
               "BLUE>codec ") +
           codec + QStringLiteral("</COLOR></B><br><br><i>") + audio + QStringLiteral("</i>");
}

}  // namespace

QString VideoMessageHeading() {
    return QStringLiteral("<br><br><br><b><i><SIZE 14>Vidéo non disponible</size></i></b><br><br>");
}

QString VideoMessageText(int code, const TaviFichier& file) {
    // The full name is shown in lower case; the file's own field is left unchanged.
    const QString fullName = file.FullName.toLower();
    QString text;
    switch (code) {
        case 1:
            text = AboutFile(fullName, QStringLiteral("<br>est introuvable"));
            break;
        case 2:
            // The message suggests replacing the file's current codec, quoted, with "dvsd".
            text = AboutFile(
                fullName, QStringLiteral("<br><br>semble avoir un codec DV non standard.<br>") +
                              QStringLiteral("Pour voir la vidéo, essayez de corriger le codec ") +
                              Quoted(file.Codec) + QStringLiteral(" en ") +
                              Quoted(QStringLiteral("dvsd")) + QLatin1Char('.'));
            break;
        case 3:
            text = AboutFile(fullName, QStringLiteral("<br><br>ne comprend que de l'audio"));
            break;
        case 4:
            text = AboutFile(fullName,
                             QStringLiteral("<br><br>ne semble pas être un fichier AVI correct"));
            break;
        case 5:
            text = AboutFile(fullName,
                             QStringLiteral("<br><br>ne semble pas être un fichier DV correct"));
            break;
        case 6:
            text = NoDecoder(file.Codec, QStringLiteral("On peut cependant écouter l'Audio"));
            break;
        case 7:
            text = NoDecoder(file.Codec, QStringLiteral("Audio inconnu"));
            break;
        case 8:
            text = NoDecoder(file.Codec, QStringLiteral("Pas d'Audio"));
            break;
        case 9:
            // Unlike the other cases, this one shows ShortName instead of the full path.
            text = QStringLiteral(
                       "Interruption temporaire de la vidéo<br>pour exécuter une "
                       "commande<br><br><b><color blue>") +
                   file.ShortName.toLower() + QStringLiteral("</color></b>");
            break;
        // Any other code leaves the text empty, so only the heading is returned.
        default:
            break;
    }
    return VideoMessageHeading() + text;
}

}  // namespace tavrel
