// What the readers of single formats share.
#include "sdkutils/bitmaps/image_readers.h"

#include <sys/stat.h>

namespace TsUtils {

int64_t bytesLeftInFile(FILE* file) {
    struct stat st;
    if (!file || ::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const off_t here = ftello(file);
    if (here < 0) return -1;
    return st.st_size > here ? int64_t(st.st_size - here) : 0;
}

}  // namespace TsUtils
