/* A program of someone else's, built against the installed library through
 * pkg-config: lists the languages and voices and renders a short wave file.
 * Usage: quelvox_client OUT.wav; exit 0 when the file was written. */
#include <quelvox.h>

#include <stdio.h>
#include <sys/stat.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT.wav\n", argv[0]);
        return 2;
    }
    if (!QV_CreateSpeechEngine()) {
        fprintf(stderr, "no speech engine (error %d)\n", (int)QV_GetLastError());
        return 1;
    }
    const int32_t languages = QV_GetNumLanguages();
    for (int32_t i = 0; i < languages; ++i)
        printf("%d\t%s\n", (int)i, QV_GetLanguageName(i));
    const int32_t voices = QV_GetNumVoices();
    for (int32_t i = 0; i < voices; ++i)
        printf("voice\t%s\n", QV_GetVoiceName(i));
    QV_CreateWave(argv[1], "Ciao a tutti");
    const int32_t error = QV_GetLastError();
    QV_DestroySpeechEngine();
    struct stat info;
    if (error != 0 || stat(argv[1], &info) != 0 || info.st_size <= 44) {
        fprintf(stderr, "no wave file (error %d)\n", (int)error);
        return 1;
    }
    return 0;
}
