/*
 * Decides the folder anew on each call, from whether "Adatok" is a folder at that moment.
 */
#include "storage/store_file.h"

PathBytes StoreFileFor(const PathBytes& workingFolder)
{
    const PathBytes data = workingFolder.join("Adatok");
    return (IsFolder(data) ? data : workingFolder).join(StoreFileName);
}
