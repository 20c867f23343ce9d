#include "storage/store_file.h"

PathBytes StoreFileFor(const PathBytes& workingFolder)
{
    const PathBytes data = workingFolder.Join("Adatok");
    return (IsFolder(data) ? data : workingFolder).Join(StoreFileName);
}
