/*
 * Builds the list record of one media file and gives sort orders by name. Build is run by both
 * analysing constructors: the AVI reader decides whether the file is AVI and gives its declared
 * codec, then the stream analysis fills video, audio and DV details, which Build turns into
 * display texts, numbers and three sort keys. Values the file cannot give are left as the markers
 * "-", "N/A" or kNotAvi, and each sort key ends with the same tie-break. The TUnanalysed
 * constructor skips Build and keeps the declared defaults.
 */
#include "avi/AviFichier.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <filesystem>

#include "avi/AviParam.h"
#include "avi/MediaAnalysis.h"
#include "avi/MediaFormat.h"
#include "base/DateFormat.h"
#include "base/Settings.h"

namespace tavrel {

namespace {

const QString kNotAvailable = QStringLiteral("N/A");
// Put in DatecodeKey for a file that is not AVI, cannot be read, or has neither a video nor an
// audio stream.
const QString kNotAvi = QStringLiteral("\u00FF");

// Only a dot after the last slash counts as an extension: "/v/clip.avi" gives "/v/clip.srt", while
// "/a.b/clip" gives "/a.b/clip.srt".
QString ChangeExtension(const QString& path, const QString& extension) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > slash) return path.left(dot) + extension;
    return path + extension;
}

QString FourCCText(const std::array<char, 4>& bytes) {
    return QString::fromLatin1(bytes.data(), 4);
}

// Any byte below 0x20 rejects the code. The analyser's compression code then does not replace the
// codec the reader gave.
bool Printable(const std::array<char, 4>& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// Counts above two, or below zero, show the number: 6 gives " stéréo (6)".
QString ChannelsTextOf(int channels) {
    switch (channels) {
        case 0:
            return QStringLiteral("aucun canal");
        case 1:
            return QStringLiteral(" mono");
        case 2:
            return QStringLiteral(" stéréo");
        default:
            return QStringLiteral(" stéréo (%1)").arg(channels);
    }
}

}  // namespace

TaviFichier::TaviFichier(const QString& fullName, TMediaAnalyser& analyser,
                         const TSettings& settings)
    : TSRFichier(fullName) {
    Build(analyser, settings);
}

TaviFichier::TaviFichier(const QString& folder, const TDirEntry& entry, TMediaAnalyser& analyser,
                         const TSettings& settings)
    : TSRFichier(folder, entry) {
    Build(analyser, settings);
}

TaviFichier::TaviFichier(const QString& fullName, TUnanalysed) : TSRFichier(fullName) {}

TaviFichier::~TaviFichier() = default;

QString TaviFichier::GetSortKey(const TSortIndex& order) const {
    if (order.Id == QLatin1String("datecode")) return DatecodeSortKey;
    if (order.Id == QLatin1String("timecode")) return TimecodeSortKey;
    if (order.Id == QLatin1String("duree")) return DurationSortKey;
    return TSRFichier::GetSortKey(order);
}

// For a DV file, Build still overwrites DatecodeKey later, and the timecode and datecode texts as
// well.
void TaviFichier::MarkUnreadable() {
    TimecodeText.clear();
    DatecodeText.clear();
    DatecodeKey = kNotAvi;
}

void TaviFichier::Build(TMediaAnalyser& analyser, const TSettings& settings) {
    TimeShift = 0;
    DatecodeText = QStringLiteral("-");
    TimecodeText = QStringLiteral("-");
    DatecodeKey = QStringLiteral("\u00FE");
    Standard = 2;
    HasScn = QFileInfo::exists(ChangeExtension(FullName, QStringLiteral(".scn")));
    HasSrt = QFileInfo::exists(ChangeExtension(FullName, QStringLiteral(".srt")));

    const QByteArray localName = QFile::encodeName(FullName);
    bool opened = false;
    {
        // The reader lives only in this block, so it is gone before the stream analysis starts.
        const TFriendlyAviParam avi(std::filesystem::path(localName.toStdString()));
        opened = avi.Opened();
        if (avi.Opened() && avi.IsAvi()) {
            Codec = QString::fromLatin1(avi.CodecFourCC().c_str(), 4);
        } else {
            MarkUnreadable();
        }
    }

    // What the reader refused to open (a FIFO, a device, a folder, no
    // permission) is not handed to the analysis either.
    TMediaAnalysis a;
    // A file the reader could not open is not analysed, and none of its markers are reset here.
    if (opened && !analyser.AnalyseStreams(FullName, a)) MarkUnreadable();

    bool ntscGuess = false;
    if (a.HasVideo) {
        const TVideoInfo& v = a.VideoInfo;
        if (Printable(v.Compression)) Codec = FourCCText(v.Compression);
        AspectText.clear();
        ImageText = QStringLiteral("%1 x %2").arg(v.Width).arg(v.Height);
        Width = v.Width;
        Height = v.Height;
        // Guesses the standard from the height, so 480 counts as NTSC and 576 does not. The guess
        // is used only for DV without an interleaved stream.
        ntscGuess = v.Height % 60 == 0;
        if (v.AvgTimePerFrameHns > 0) {
            // Rounds to hundredths: a frame time of 400000 gives 25.00 and 333667 gives 29.97.
            Fps = std::llround(1e9 / static_cast<double>(v.AvgTimePerFrameHns)) / 100.0;
            // The frames counted in an interrupted capture, else those its
            // duration holds.
            FrameCount = a.FrameCount >= 0
                             ? static_cast<std::int32_t>(a.FrameCount)
                             : static_cast<std::int32_t>(std::llround(
                                   static_cast<double>(a.VideoDuration) / v.AvgTimePerFrameHns));
            // Otherwise the frame count comes from the duration, so 10 s (100000000) at 400000 per
            // frame gives 250.
            DurationText = FormatDurationFrames(a.VideoDuration, v.AvgTimePerFrameHns);
        }
        Duration = a.VideoDuration;
        VideoBitRate = v.BitRate;
    } else {
        Codec.clear();
        ImageText = kNotAvailable;
        Fps = 0;
        Width = Height = 0;
    }

    if (a.HasAudio) {
        const TWaveFormatEx& w = a.WaveFormat;
        AudioRate = static_cast<std::int32_t>(w.SamplesPerSec);
        AudioBits = w.BitsPerSample;
        AudioText = QStringLiteral("%1Hz ").arg(w.SamplesPerSec);
        if (w.BitsPerSample > 0) AudioText += QStringLiteral("%1 bits ").arg(w.BitsPerSample);
        ChannelsText = ChannelsTextOf(w.Channels);
        AudioText += ChannelsText;
        AudioFormatText =
            WaveFormatName(w.FormatTag) + QStringLiteral(" %1 octets/s").arg(w.AvgBytesPerSec);
        // With a frame rate, the audio duration is shown in video frames, for example 400000 units
        // per frame at 25 fps.
        if (Fps != 0)
            AudioDurationText =
                FormatDurationFrames(a.AudioDuration, std::llround(10000000.0 / Fps));
        else
            AudioDurationText = FormatDurationMs(a.AudioDuration);
    } else {
        AudioText = kNotAvailable;
        AudioFormatText.clear();
        AudioDurationText.clear();
    }

    // A file with neither stream is treated like a non-AVI file in datecode order.
    if (AudioText == kNotAvailable && ImageText == kNotAvailable) DatecodeKey = kNotAvi;

    if (a.DvFound) {
        IsDV = true;
        if (a.HasInterleaved) {
            // Two or more streams make DV type 2.
            DvType = a.StreamCount >= 2 ? 2 : 1;
            Type2Iavs = DvType == 2;
            VAuxSrc = a.DvInfo.DVVAuxSrc;
            // The DV source word decides the standard and replaces the header's frame rate. Bit 21
            // clear gives NTSC at 30000/1001, set gives PAL at 25.
            if ((VAuxSrc & (1u << 21)) == 0) {
                ImageText += QStringLiteral(" (NTSC");
                Standard = 1;
                Fps = 30000.0 / 1001.0;
            } else {
                ImageText += QStringLiteral(" (Pal");
                Standard = 0;
                Fps = 25.0;
            }
        } else {
            DvType = 2;
            ImageText += ntscGuess ? QStringLiteral(" (NTSC") : QStringLiteral(" (Pal");
            Standard = ntscGuess ? 1 : 0;
        }
        Is16x9 = a.Is16x9;
        AspectText = Is16x9 ? QStringLiteral(" 16x9)") : QStringLiteral(" 4x3)");
        // Height is derived from the width and the aspect, so a width of 720 gives 405 for 16x9
        // and 540 for 4x3.
        Height = Is16x9 ? Width * 9 / 16 : Width * 3 / 4;
        if (a.HasDatecode) {
            Datecode = a.Datecode;
            bool ok = false;
            DatecodeText =
                FormatDateValue(settings.Get(keys::FormatAfficherDatecode), Datecode, &ok);
            if (!ok) DatecodeText = kNotAvailable;
        } else {
            DatecodeText = kNotAvailable;
        }
        if (AudioRate == 32000 && AudioBits == 16)
            AudioText = QStringLiteral("32000Hz 12(16) bits ") + ChannelsText;
        if (a.HasTimecode) {
            const TTimecode& t = a.Timecode;
            TimecodeText = QStringLiteral("%1.%2.%3.%4")
                               .arg(t.Hours, 2, 10, QLatin1Char('0'))
                               .arg(t.Minutes, 2, 10, QLatin1Char('0'))
                               .arg(t.Seconds, 2, 10, QLatin1Char('0'))
                               .arg(t.Frames, 2, 10, QLatin1Char('0'));
        } else {
            TimecodeText = kNotAvailable;
        }
        // For DV this replaces any earlier key: a datecode in year-to-second order, or "N/A" if
        // there is none.
        DatecodeKey = a.HasDatecode ? FormatDateValue(QStringLiteral("yyyymmddhhnnss"), Datecode)
                                    : kNotAvailable;
    }

    // Records with equal keys are ordered by lower-cased short name and then by full path.
    const QString tieBreak = ShortName.toLower() + FullName;
    DatecodeSortKey = DatecodeKey + tieBreak;
    TimecodeSortKey = TimecodeText + tieBreak;
    // Zero-padding to 12 digits makes text order follow numeric order for durations from 0 up to
    // 10^12 units, about 27.8 hours.
    DurationSortKey = QStringLiteral("%1").arg(Duration, 12, 10, QLatin1Char('0')) + tieBreak;
}

// Any name that is not one of these six falls back to "alpha".
const TSortIndex& SortIndexByName(const QString& name) {
    for (const char* known : {"alpha", "modify", "taille", "datecode", "timecode", "duree"})
        if (name == QLatin1String(known)) return SortIndexFromId(name);
    return SortIndexFromId(QStringLiteral("alpha"));
}

}  // namespace tavrel
