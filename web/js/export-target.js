import { DETAIL_FILE, exportSubfolderName, isDetailOf } from './export-plan.js';
import { call, readTextFile } from './host.js';

// Whether `targetDir` already holds an export of `line`: its detail file
// names the line. A folder that cannot be listed holds none yet; a detail
// file the page may not read counts as one (a new sub-folder loses nothing).
export async function holdsEarlierExport(targetDir, line) {
  let entries;
  try {
    entries = await call('list_directory', { path: targetDir });
  } catch {
    return false;
  }
  if (!entries.some((entry) => entry.name === DETAIL_FILE && !entry.is_dir)) return false;
  try {
    return isDetailOf(await readTextFile(`${targetDir.replace(/\/+$/, '')}/${DETAIL_FILE}`), line);
  } catch {
    return true;
  }
}

// Where this export writes: into `targetDir`, or, when that holds an earlier
// export of the line and the person keeps exports apart, into a new
// sub-folder named after the line and the time. `note` tells the person.
export async function chooseExportDir(targetDir, line, keepApart, now = Date.now()) {
  if (!(await holdsEarlierExport(targetDir, line))) return { dir: targetDir, note: '' };
  if (!keepApart) return { dir: targetDir, note: '这个文件夹里已有该订单行之前的导出，同名文件将被替换，其他文件保留。' };
  const name = exportSubfolderName(line, now);
  return {
    dir: `${targetDir.replace(/\/+$/, '')}/${name}`,
    note: `这个文件夹里已有该订单行之前的导出，本次导出到新的子文件夹“${name}”，之前的文件原样保留。`,
  };
}
