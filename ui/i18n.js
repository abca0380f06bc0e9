// The page's texts in Arabic and English, and the rules that choose the language, the direction and the theme.
// Every visible text of the page comes from these two records; both carry exactly the same keys.

import { state } from './state.js';

// The days' names in Arabic, on the toggles and the cards: Arabic writes them in full, which is also their
// short form.
const arabicDayNames = Object.freeze({
    sun: 'الأحد',
    mon: 'الاثنين',
    tue: 'الثلاثاء',
    wed: 'الأربعاء',
    thu: 'الخميس',
    fri: 'الجمعة',
    sat: 'السبت',
});

const ar = {
    appName: 'فيلمورا',
    settings: 'الإعدادات',
    countdown: 'العد التنازلي',
    specificTime: 'وقت محدد',
    idle: 'عند الخمول',
    afterProgram: {
        mode: 'بعد انتهاء برنامج',
        list: 'البرامج قيد التشغيل',
        filter: 'تصفية البرامج',
        filterPlaceholder: 'ابحث بالاسم أو العنوان',
        refresh: 'تحديث القائمة',
        loading: 'جارٍ جلب البرامج قيد التشغيل…',
        empty: 'لا توجد برامج قيد التشغيل',
        noMatch: 'لا يوجد برنامج يطابق «{filter}»',
        chooseFirst: 'اختر برنامجاً من القائمة أولاً',
        waitingLabel: 'بانتظار انتهاء البرنامج',
        waiting: '{action} عند انتهاء {name}',
        ended: 'انتهى البرنامج {name}',
    },
    idleDescription: 'سيتم تنفيذ الإجراء إذا لم تلمس الماوس أو لوحة المفاتيح للمدة المحددة',
    currentIdle: 'الخمول الحالي',
    idleResetNotice: 'يُعاد ضبط العد التنازلي تلقائياً عند أي حركة للفأرة أو لوحة المفاتيح',
    hours: 'ساعات',
    minutes: 'دقائق',
    seconds: 'ثوانٍ',
    hour: 'الساعة',
    minute: 'الدقيقة',
    morning: 'صباحاً',
    evening: 'مساءً',
    clear: 'تصفير',
    todayAt: 'اليوم في تمام',
    tomorrowAt: 'غداً في تمام',
    remaining: 'المتبقي',
    start: 'بدء',
    pause: 'إيقاف مؤقت',
    cancel: 'إلغاء',
    confirm: 'تأكيد',
    close: 'إغلاق',
    back: 'رجوع',
    help: 'شرح',
    screenOffLockTitle: 'وضع إطفاء الشاشة المحمي (سكون دائم حتى ضغط أي زر بالماوس أو الكيبورد)',
    screenOffLockActive: 'إطفاء الشاشة الذكي (مفعل)',
    screenOffLockActiveNotice: 'وضع إطفاء الشاشة الذكي مفعل • ستبقى الشاشة في السكون حتى لو تحركت الفأرة بالخطأ • اضغط أي زر لإلغائه',
    actions: {
        shutdown: 'إيقاف التشغيل',
        restart: 'إعادة التشغيل',
        sleep: 'وضع السكون',
        hibernate: 'وضع الإسبات',
        lock: 'قفل الشاشة',
        sign_out: 'تسجيل الخروج',
        turn_off_display: 'إطفاء الشاشة',
    },
    settingsTabs: {
        general: 'الإعدادات العامة',
        audio: 'تخفيض الصوت',
        appearance: 'المظهر واللغة',
    },
    generalSettings: {
        notifications: 'الإشعارات',
        hotkeys: 'اختصارات لوحة المفاتيح',
        hotkeysHelp: 'تفعيل مفاتيح الاختصار السريعة (Space للإيقاف، Enter للبدء، Esc للإغلاق)',
        appStartup: 'التشغيل مع بدء Windows',
        appStartupHelp: 'تشغيل برنامج فيلمورا تلقائياً فور إقلاع Windows لتنفيذ المؤقتات والجدولة المحددة تلقائياً',
        restoreTimerOnStartup: 'استعادة المؤقت والجدولة عند بدء التشغيل',
        restoreTimerOnStartupHelp: 'استئناف مؤقت الإطفاء أو الجدولة المحددة تلقائياً فور إقلاع النظام، لضمان إيقاف الحاسوب عند حلول الوقت المحدد في كل مرة',
        saveTimerType: 'تذكر نوع المؤقت',
        saveTimerTypeHelp: 'حفظ آخر وضع للمؤقت استُخدم (العد التنازلي أو وقت محدد)',
        runMinimized: 'التشغيل مصغراً',
        hideOnClose: 'الإخفاء عند زر الإغلاق',
        preventSleep: 'منع السكون أثناء عمل المؤقت',
        preventSleepHelp: 'منع النظام من الدخول في السكون التلقائي ما دام المؤقت قيد التشغيل',
        hibernationInsteadOfSleep: 'الإسبات بدلاً من السكون',
        hibernationHelp: 'استخدام الإسبات الموفر للطاقة بدلاً من السكون المؤقت',
        forcedShutdown: 'الإيقاف الإجباري',
        forcedShutdownHelp: 'إغلاق البرامج المفتوحة فوراً حتى لو كانت هناك ملفات غير محفوظة',
        removeDeveloperIcon: 'إخفاء أيقونة المطور',
    },
    audioSettings: {
        decreaseGradually: 'تخفيض الصوت تدريجياً',
        decreaseGraduallyHelp: 'خفض مستوى صوت النظام تدريجياً مع اقتراب وقت النوم أو انتهاء المؤقت',
        decreaseEvery: 'خفض كل',
        min: 'دقيقة',
        decreaseBy: 'بنسبة',
        minimumVolume: 'الحد الأدنى للصوت (0-100%)',
        explanation: 'سيتم خفض مستوى الصوت كل {interval} دقائق بنسبة {percentage}% حتى يصل إلى {min}% من الصوت الإجمالي',
    },
    appearanceSettings: {
        alwaysOnTop: 'إبقاء النافذة في المقدمة دائماً',
        language: 'اللغة',
        theme: 'المظهر',
        themeOptions: {
            system: 'مظهر النظام',
            light: 'الوضع النهاري',
            dark: 'الوضع الليلي',
        },
    },
    scheduledTasks: {
        title: 'المهام المجدولة',
        noTasks: 'لا توجد مهام مجدولة حالياً',
        addNew: 'إضافة مهمة جديدة',
        taskName: 'اسم المهمة',
        repeats: {
            once: 'مرة واحدة',
            daily: 'يومياً',
            weekdays: 'أيام العمل',
            days: 'أيام محددة',
        },
        dayShort: arabicDayNames,
        dayNames: arabicDayNames,
        daysGroup: 'أيام التكرار',
        noDayChosen: 'اختر يوماً واحداً على الأقل لتتكرر فيه المهمة',
        everyDay: 'كل يوم',
        listSeparator: '، ',
        daysFault: 'أيامها تحتاج إلى تصحيح',
        daysUnusable: 'تعذّرت قراءة أيام هذه المهمة فلن تُنفَّذ؛ عدّلها واختر أيامها من جديد',
        taskSchedulerSynced: 'مسجلة في Windows Task Scheduler',
        notSynced: 'غير مسجلة في النظام',
        runNow: 'تشغيل الآن',
        syncTasks: 'تحديث ومزامنة المهام',
        nextRun: 'الموعد القادم',
        delete: 'حذف',
        time: 'الوقت',
        date: 'التاريخ',
        action: 'الإجراء',
        repeat: 'التكرار',
        runTask: 'تشغيل «{name}» الآن',
        deleteTask: 'حذف «{name}»',
        edit: 'تعديل',
        editTask: 'تعديل «{name}»',
        successAdd: 'تم تسجيل المهمة في Windows بنجاح',
        successRun: 'تم إرسال أمر تنفيذ المهمة بنجاح',
    },
    timerWarning: {
        text: '{action} خلال {seconds} ثانية',
        dryRunText: '[وضع تجريبي] ستتم محاكاة: {action} خلال {seconds} ثانية',
        postpone: 'تأجيل 10 دقائق',
        cancel: 'إلغاء المؤقت',
    },
    dryRun: {
        toggle: 'تبديل وضع المحاكاة التجريبي',
        badge: 'وضع تجريبي',
        badgeHelp: 'الوضع التجريبي مفعل: تتم محاكاة الإجراءات فقط ولا يُنفَّذ أي منها',
    },
    timerState: {
        paused: 'متوقف مؤقتاً',
        pausedMoment: '{action} بعد {duration} من الاستئناف',
        completed: 'انتهى المؤقت: {action}',
        today: '{action} في تمام {time}',
        tomorrow: '{action} غداً في تمام {time}',
        other: '{action} يوم {date} في تمام {time}',
    },
};

const en = {
    appName: 'Velmora',
    settings: 'Settings',
    countdown: 'Countdown',
    specificTime: 'Specific Time',
    idle: 'On Idle',
    afterProgram: {
        mode: 'After a program',
        list: 'Running programs',
        filter: 'Filter programs',
        filterPlaceholder: 'Search by name or title',
        refresh: 'Refresh list',
        loading: 'Fetching the running programs…',
        empty: 'No running programs found',
        noMatch: 'No program matches "{filter}"',
        chooseFirst: 'Choose a program from the list first',
        waitingLabel: 'Waiting for the program to end',
        waiting: '{action} when {name} ends',
        ended: '{name} has ended',
    },
    idleDescription: 'Triggers the selected action if mouse and keyboard are untouched for the duration',
    currentIdle: 'Current idle',
    idleResetNotice: 'Countdown automatically resets whenever the mouse is moved or a key is pressed',
    hours: 'HOURS',
    minutes: 'MINUTES',
    seconds: 'SECONDS',
    hour: 'HOUR',
    minute: 'MINUTE',
    morning: 'AM',
    evening: 'PM',
    clear: 'CLEAR',
    todayAt: 'Today at',
    tomorrowAt: 'Tomorrow at',
    remaining: 'Remaining',
    start: 'START',
    pause: 'PAUSE',
    cancel: 'CANCEL',
    confirm: 'CONFIRM',
    close: 'CLOSE',
    back: 'Back',
    help: 'Help',
    screenOffLockTitle: 'Smart Screen Off Mode (Stays off until any mouse button or keyboard key is pressed)',
    screenOffLockActive: 'Smart Screen Off (Active)',
    screenOffLockActiveNotice: 'Smart Screen Off active • Screen will stay off even if mouse is moved • Press any key or mouse button to wake',
    actions: {
        shutdown: 'SHUT DOWN',
        restart: 'RESTART',
        sleep: 'SLEEP',
        hibernate: 'HIBERNATE',
        lock: 'LOCK',
        sign_out: 'SIGN OUT',
        turn_off_display: 'TURN OFF DISPLAY',
    },
    settingsTabs: {
        general: 'General',
        audio: 'Audio',
        appearance: 'Appearance & Language',
    },
    generalSettings: {
        notifications: 'Notifications',
        hotkeys: 'Hotkeys',
        hotkeysHelp: 'Enable keyboard shortcuts (Space to toggle, Enter to start, Esc to close)',
        appStartup: 'Application startup',
        appStartupHelp: 'Automatically launch Velmora when Windows starts up to execute schedules and timers',
        restoreTimerOnStartup: 'Restore timer on startup',
        restoreTimerOnStartupHelp: 'Automatically resume active shutdown timers or schedules on boot to turn off the PC at the specified time',
        saveTimerType: 'Save timer type',
        saveTimerTypeHelp: 'Remember last used timer mode (Countdown or Specific Time)',
        runMinimized: 'Run minimized',
        hideOnClose: 'Hide on close button',
        preventSleep: 'Prevent sleep mode',
        preventSleepHelp: 'Keeps the system awake while the timer is actively counting down',
        hibernationInsteadOfSleep: 'Hibernation instead of sleep',
        hibernationHelp: 'Use hibernation mode instead of standard sleep',
        forcedShutdown: 'Forced shutdown',
        forcedShutdownHelp: 'Force close open applications even if they have unsaved work',
        removeDeveloperIcon: 'Remove developer icon',
    },
    audioSettings: {
        decreaseGradually: 'Decrease volume gradually',
        decreaseGraduallyHelp: 'Gradually lower the system volume before PC shuts down',
        decreaseEvery: 'Decrease every',
        min: 'min',
        decreaseBy: 'Decrease by',
        minimumVolume: 'Minimum volume (0-100%)',
        explanation: 'The volume will decrease every {interval} minutes. by {percentage}% until it reaches {min}% of the overall volume',
    },
    appearanceSettings: {
        alwaysOnTop: 'Always on top',
        language: 'Language',
        theme: 'Theme',
        themeOptions: {
            system: 'System theme',
            light: 'Light theme',
            dark: 'Dark theme',
        },
    },
    scheduledTasks: {
        title: 'Scheduled Tasks',
        noTasks: 'No scheduled tasks registered',
        addNew: 'Add New Task',
        taskName: 'Task Name',
        repeats: {
            once: 'Once',
            daily: 'Daily',
            weekdays: 'Weekdays',
            days: 'On chosen days',
        },
        dayShort: {
            sun: 'Sun',
            mon: 'Mon',
            tue: 'Tue',
            wed: 'Wed',
            thu: 'Thu',
            fri: 'Fri',
            sat: 'Sat',
        },
        dayNames: {
            sun: 'Sunday',
            mon: 'Monday',
            tue: 'Tuesday',
            wed: 'Wednesday',
            thu: 'Thursday',
            fri: 'Friday',
            sat: 'Saturday',
        },
        daysGroup: 'Days to repeat on',
        noDayChosen: 'Choose at least one day for the task to repeat on',
        everyDay: 'Every day',
        listSeparator: ', ',
        daysFault: 'Its days need fixing',
        daysUnusable: "This task's days cannot be read, so it never runs; edit it and choose its days again",
        taskSchedulerSynced: 'Registered in Windows Task Scheduler',
        notSynced: 'Not registered in system',
        runNow: 'Run Now',
        syncTasks: 'Refresh & Sync Tasks',
        nextRun: 'Next Run',
        delete: 'Delete',
        time: 'Time',
        date: 'Date',
        action: 'Action',
        repeat: 'Repeat',
        runTask: 'Run "{name}" now',
        deleteTask: 'Delete "{name}"',
        edit: 'Edit',
        editTask: 'Edit "{name}"',
        successAdd: 'Task registered in Windows successfully',
        successRun: 'Task executed successfully',
    },
    timerWarning: {
        text: '{action} in {seconds} secs',
        dryRunText: '[Dry Run] Will simulate: {action} in {seconds} secs',
        postpone: 'Postpone 10 min',
        cancel: 'Cancel timer',
    },
    dryRun: {
        toggle: 'Toggle test dry-run simulation mode',
        badge: 'Dry run',
        badgeHelp: 'Dry run is on: actions are only simulated, none is carried out',
    },
    timerState: {
        paused: 'Paused',
        pausedMoment: '{action} {duration} after you resume',
        completed: 'Timer finished: {action}',
        today: '{action} at {time}',
        tomorrow: '{action} tomorrow at {time}',
        other: '{action} on {date} at {time}',
    },
};

export const dictionaries = Object.freeze({ ar: deepFreeze(ar), en: deepFreeze(en) });

// The Linux build never names Windows for what it does differently there: its tasks are systemd user timers
// and it starts when the user logs in. These texts replace the dictionaries' on Linux.
export const linuxTexts = Object.freeze({
    ar: deepFreeze({
        generalSettings: {
            appStartup: 'التشغيل عند تسجيل الدخول',
            appStartupHelp: 'تشغيل برنامج فيلمورا تلقائياً عند تسجيل دخولك لتنفيذ المؤقتات والجدولة المحددة تلقائياً',
        },
        scheduledTasks: {
            taskSchedulerSynced: 'مسجلة كمؤقت systemd للمستخدم',
            successAdd: 'تم تسجيل المهمة كمؤقت systemd بنجاح',
        },
    }),
    en: deepFreeze({
        generalSettings: {
            appStartupHelp: 'Automatically launch Velmora when you log in to execute schedules and timers',
        },
        scheduledTasks: {
            taskSchedulerSynced: 'Registered as a systemd user timer',
            successAdd: 'Task registered as a systemd user timer',
        },
    }),
});

// The platform the shell says the page runs on; the dictionaries' own texts where it says nothing.
export function platform() {
    return globalThis.window?.velmora?.startup?.platform ?? 'windows';
}

function deepFreeze(record) {
    for (const value of Object.values(record)) {
        if (value && typeof value === 'object')
            deepFreeze(value);
    }
    return Object.freeze(record);
}

// English only for exactly "en"; every other value, unknown ones included, gives Arabic.
export function dictionaryFor(language) {
    return language === 'en' ? dictionaries.en : dictionaries.ar;
}

// Right to left only for exactly "ar", so an unknown language shows Arabic texts laid out left to right.
export function directionFor(language) {
    return language === 'ar' ? 'rtl' : 'ltr';
}

// "system" follows the system's preference; "light" is light; everything else, "dark" included, is dark.
export function themeFor(theme, systemPrefersDark) {
    if (theme === 'system')
        return systemPrefersDark ? 'dark' : 'light';
    return theme === 'light' ? 'light' : 'dark';
}

// Looks a dotted key up in one dictionary; a missing key gives undefined so callers can choose a fallback.
export function lookup(dictionary, key) {
    let value = dictionary;
    for (const part of key.split('.')) {
        if (value === null || typeof value !== 'object' || !Object.hasOwn(value, part))
            return undefined;
        value = value[part];
    }
    return typeof value === 'string' ? value : undefined;
}

// The text of a key in the page's current language; the key itself when it does not exist, so that a
// typo shows up on screen instead of an empty element.
export function t(key) {
    const language = state.settings.language === 'en' ? 'en' : 'ar';
    const own = platform() === 'linux' ? lookup(linuxTexts[language], key) : undefined;
    return own ?? lookup(dictionaryFor(state.settings.language), key) ?? key;
}

// A dictionary text with {name} places filled from `values`.
export function format(key, values) {
    return t(key).replace(/\{(\w+)\}/g, (whole, name) => (Object.hasOwn(values, name) ? String(values[name]) : whole));
}

export function isEnglish() {
    return state.settings.language === 'en';
}

export function direction() {
    return directionFor(state.settings.language);
}
