import { call, on } from './host.js';
import { reportError } from './notices.js';
import { isUnfinished } from './task-events.js';
import { TaskWatcher } from './task-watcher.js';

export { isUnfinished };

export const taskWatcher = new TaskWatcher({ call, on, report: reportError });
