/*
 * Maps errno values and Qt's QFileDevice::FileError codes to short French clauses for messages
 * about files. The errno form names common causes one by one and falls back to the number. The Qt
 * form gives each enumerator a clause and falls back to "erreur inconnue".
 */
#include "base/FrenchFileError.h"

#include <cerrno>

namespace tavrel {

QString FrenchFileError(int errnoValue) {
    switch (errnoValue) {
        case ENOSPC:
            return QStringLiteral("le disque est plein");
#ifdef EDQUOT
        case EDQUOT:
            return QStringLiteral("le quota d'espace disque est dépassé");
#endif
        case EFBIG:
            return QStringLiteral("le fichier dépasse la taille permise");
        // EACCES and EPERM read the same to the user: both are a refusal of access.
        case EACCES:
        case EPERM:
            return QStringLiteral("accès refusé");
        case EROFS:
            return QStringLiteral("le disque est en lecture seule");
        case EIO:
            return QStringLiteral("erreur d'entrée-sortie du disque");
        case ENOENT:
            return QStringLiteral("le fichier ou le dossier est introuvable");
        case ENOTDIR:
            return QStringLiteral("un élément du chemin n'est pas un dossier");
        case EISDIR:
            return QStringLiteral("un dossier porte ce nom");
        case ENAMETOOLONG:
            return QStringLiteral("le nom du fichier est trop long");
        case ELOOP:
            return QStringLiteral("trop de liens symboliques dans le chemin");
        // The per-process and the system-wide limit on open files share one sentence.
        case EMFILE:
        case ENFILE:
            return QStringLiteral("trop de fichiers sont ouverts");
        case ENOMEM:
            return QStringLiteral("mémoire insuffisante");
        // ETXTBSY and EBUSY both mean the file is in use.
        case ETXTBSY:
        case EBUSY:
            return QStringLiteral("le fichier est occupé");
        case EEXIST:
            return QStringLiteral("le fichier existe déjà");
        case EXDEV:
            return QStringLiteral("le fichier est sur un autre disque");
        case ESTALE:
            return QStringLiteral("le fichier n'est plus accessible sur le réseau");
        case EINTR:
            return QStringLiteral("opération interrompue");
        // Zero means no errno was recorded for the failure, so there is no cause to name.
        case 0:
            return QStringLiteral("erreur inconnue");
        // Any other value is shown by number so that the exact cause is not lost.
        default:
            return QStringLiteral("erreur système n° %1").arg(errnoValue);
    }
}

// UnspecifiedError, and any value outside the enumeration, reaches the text after the switch.
QString FrenchFileError(QFileDevice::FileError error) {
    switch (error) {
        case QFileDevice::NoError:
            return QStringLiteral("aucune erreur");
        case QFileDevice::ReadError:
            return QStringLiteral("erreur de lecture");
        case QFileDevice::WriteError:
            return QStringLiteral("erreur d'écriture");
        case QFileDevice::FatalError:
            return QStringLiteral("erreur grave du système de fichiers");
        case QFileDevice::ResourceError:
            return QStringLiteral("ressources insuffisantes (disque plein ou mémoire)");
        case QFileDevice::OpenError:
            return QStringLiteral("le fichier ne peut pas être ouvert");
        case QFileDevice::AbortError:
            return QStringLiteral("opération interrompue");
        case QFileDevice::TimeOutError:
            return QStringLiteral("délai dépassé");
        case QFileDevice::RemoveError:
            return QStringLiteral("le fichier ne peut pas être supprimé");
        case QFileDevice::RenameError:
            return QStringLiteral("le fichier ne peut pas être renommé");
        case QFileDevice::PositionError:
            return QStringLiteral("position impossible dans le fichier");
        case QFileDevice::ResizeError:
            return QStringLiteral("la taille du fichier ne peut pas être changée");
        case QFileDevice::PermissionsError:
            return QStringLiteral("accès refusé");
        case QFileDevice::CopyError:
            return QStringLiteral("la copie a échoué");
        case QFileDevice::UnspecifiedError:
            break;
    }
    return QStringLiteral("erreur inconnue");
}

}  // namespace tavrel
